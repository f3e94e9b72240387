#!/usr/bin/env bash
# Makes the pipeline benchmark's song: three minutes of synthesized drums at
# 140 BPM (one beat = 18900 samples; 420 beats, the first at 0.100 s) over a
# quiet chord, 44.1 kHz stereo, encoded by lame at 192 kbit/s.
# Usage: make_pipeline_song.sh OUT.mp3   (needs sox and lame)
set -euo pipefail
out=${1:?usage: make_pipeline_song.sh OUT.mp3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
r="-r 44100"

# One beat: a kick (falling sine) on the beat, a hat (high noise) halfway.
sox -n $r -c 1 "$tmp/kick.wav" synth 0.14 sine 150:45 fade q 0.002 0.14 0.11 vol 0.9
sox -n $r -c 1 "$tmp/hat.wav" synth 0.05 whitenoise fade q 0.001 0.05 0.045 vol 0.4 \
    highpass 6000 2>/dev/null
sox "$tmp/kick.wav" "$tmp/kick_beat.wav" pad 0 1 trim 0 18900s
sox "$tmp/hat.wav" "$tmp/hat_beat.wav" pad 9450s 1 trim 0 18900s
sox -m "$tmp/kick_beat.wav" "$tmp/hat_beat.wav" "$tmp/beat.wav"
# 420 beats after 0.1 s of silence, cut at three minutes.
sox "$tmp/beat.wav" "$tmp/drums.wav" repeat 419 pad 0.1 trim 0 180
sox -n $r -c 1 "$tmp/chord.wav" synth 180 sine 220 sine 277.2 sine 329.6 vol 0.08
sox -m "$tmp/drums.wav" "$tmp/chord.wav" -c 2 "$tmp/song.wav" remix 1 1v0.9
lame --quiet -b 192 "$tmp/song.wav" "$out"
