#!/usr/bin/env bash
# Makes the benchmark's song: three minutes of a drum pattern at 120 BPM
# (kick, snare, hi-hats, a bass line), 44100 Hz stereo, as a 192 kbit/s MP3.
# Usage: bench/make_song.sh OUT.mp3   (installs lame and sox when missing)
set -euo pipefail
out=${1:?usage: make_song.sh OUT.mp3}
here=$(cd "$(dirname "$0")" && pwd)
command -v lame >/dev/null && command -v sox >/dev/null \
  || "$here/../scripts/install-deps" lame sox

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
s=(sox -R -r 44100 -c 2)

"${s[@]}" -n "$tmp/kick.wav" synth 0.18 sine 150:45 fade 0 0.18 0.14
"${s[@]}" -n "$tmp/snare.wav" synth 0.14 whitenoise synth 0.14 sine mix 190 \
    fade 0 0.14 0.12 vol 0.6
"${s[@]}" -n "$tmp/hat.wav" synth 0.05 whitenoise vol 0.5 highpass 7000 \
    fade 0 0.05 0.045 vol 0.4 remix 1v0.5 1v1
"${s[@]}" -n "$tmp/bass.wav" synth 0.45 sine 55 synth 0.45 sine mix 110 \
    fade 0.01 0.45 0.1 vol 0.3

# One bar of 2 s: every event padded to its place, then all mixed.
events=()
place() {  # place SOUND START
  local f="$tmp/ev${#events[@]}.wav"
  sox -V1 "$tmp/$1.wav" "$f" pad "$2" 2 trim 0 2
  events+=("$f")
}
place kick 0; place kick 1.0; place kick 1.25
place snare 0.5; place snare 1.5
for t in 0 0.25 0.5 0.75 1.0 1.25 1.5 1.75; do place hat "$t"; done
place bass 0; place bass 0.5; place bass 1.0
sox -m "${events[@]}" "$tmp/bar.wav" gain -n -1

# 90 bars: three minutes.
sox "$tmp/bar.wav" "$tmp/song.wav" repeat 89
mkdir -p "$(dirname "$out")"
lame --quiet -b 192 "$tmp/song.wav" "$out"
