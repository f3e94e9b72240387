#!/usr/bin/env bash
# Makes the bundled example: about 20 seconds of synthesized drums at 140 BPM
# (example/drums.ogg) and a chart for it (example/drums.sm) whose #OFFSET is
# deliberately 25 ms off.
#
# The first beat of the music is at exactly 0.300 s, so the right #OFFSET is
# -0.300 (beat 0 is heard at minus the offset). The chart says -0.275: its
# beats come 25 ms too early, and syncprobe should say to set -0.300.
#
# Needs sox and oggenc (installed through scripts/install-deps when missing).
set -euo pipefail
cd "$(dirname "$0")"
../scripts/install-deps sox vorbis-tools

rate=44100
beat=18900   # samples per beat at 140 BPM: 44100 * 60 / 140
lead=13230   # 0.300 s of silence before beat 0
bars=11

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
synth() { sox -q -V1 -n -r $rate -c 1 -b 16 "$tmp/$1.wav" "${@:2}"; }

# One hit of each drum, each starting with its attack at sample 0.
synth kick  synth 0.18 sine 160-45 fade q 0.002 0.18 0.16 gain -2
synth snare synth 0.14 noise gain -6 highpass 900 fade q 0.001 0.14 0.12
synth hat   synth 0.04 noise gain -6 highpass 7000 fade q 0.001 0.04 0.035 gain -8

# One bar: kick on 1 and 3, snare on 2 and 4, hi-hat on every eighth.
place() { # drum, position in samples
  sox -q -V1 "$tmp/$1.wav" "$tmp/p$3.wav" pad "$2s" $((4 * beat))s trim 0 $((4 * beat))s
  parts+=("$tmp/p$3.wav")
}
parts=()
n=0
for b in 0 2; do place kick $((b * beat)) $((n++)); done
for b in 1 3; do place snare $((b * beat)) $((n++)); done
for e in 0 1 2 3 4 5 6 7; do place hat $((e * beat / 2)) $((n++)); done
sox -q -V1 -m "${parts[@]}" "$tmp/onebar.wav" gain -n -3

# The song: the lead-in, the bars, and a second of ringing out.
sox -q -V1 "$tmp/onebar.wav" "$tmp/song.wav" repeat $((bars - 1)) pad ${lead}s 1
oggenc -Q -q 0 --downmix -o drums.ogg "$tmp/song.wav" 2>/dev/null || \
  oggenc -Q -q 0 -o drums.ogg "$tmp/song.wav"

# The chart: one step on every beat, the offset 25 ms off.
{
  printf '#TITLE:Drums (syncprobe example);\n#ARTIST:syncprobe;\n#MUSIC:drums.ogg;\n'
  printf '#OFFSET:-0.275;\n#BPMS:0.000=140.000;\n#STOPS:;\n'
  printf '#NOTES:\n     dance-single:\n     syncprobe:\n     Easy:\n     2:\n     0,0,0,0,0:\n'
  for ((m = 0; m < bars; m++)); do
    printf '1000\n0100\n0010\n0001\n'
    if ((m < bars - 1)); then printf ',\n'; fi
  done
  printf ';\n'
} > drums.sm
echo "wrote $(pwd)/drums.ogg ($(stat -c %s drums.ogg) bytes) and drums.sm" >&2
