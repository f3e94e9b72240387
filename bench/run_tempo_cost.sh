#!/usr/bin/env bash
# What finding a song's tempo costs, against decoding it: the CPU time (user
# + system, from GNU time) of the program on the music file with its BPM
# given (decode and measure), without it (decode, find the tempo, measure on
# the grid found), and of ffmpeg decoding it alone; the median of each over
# the runs, taken in turns so that the machine's load falls on all alike.
# Usage: bench/run_tempo_cost.sh [SONG] [RUNS] [BPM]
#   SONG  default: the benchmarks' three-minute song at 120 BPM (made by
#         bench/make_song.sh into build/bench-song.mp3 when missing)
#   the program is build/cli/syncprobe (SYNCPROBE=... for another)
set -euo pipefail
cd "$(dirname "$0")/.."
song=${1:-build/bench-song.mp3}
runs=${2:-5}
bpm=${3:-120}
program=${SYNCPROBE:-build/cli/syncprobe}
[ -f "$song" ] || bench/make_song.sh "$song"
command -v /usr/bin/time >/dev/null || scripts/install-deps time

cpu() { # cpu COMMAND...: user + system seconds
  # GNU time writes to a file of its own: its -o /dev/stdout would go where
  # the command's output is thrown away. A failing command's status line
  # comes first; the times are the last line.
  local times
  times=$(mktemp)
  /usr/bin/time -f "%U %S" -o "$times" "$@" >/dev/null 2>/dev/null || true
  tail -1 "$times" | awk '{ printf "%.3f\n", $1 + $2 }'
  rm -f "$times"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

given=() found=() decode=()
for ((i = 0; i < runs; i++)); do
  # --no-cache: a measurement kept from an earlier run would skip the
  # decoding and measuring that is being timed.
  given+=("$(cpu "$program" "$song" --bpm "$bpm" -q --no-cache)")
  found+=("$(cpu "$program" "$song" -q --no-cache)")
  if command -v ffmpeg >/dev/null; then
    decode+=("$(cpu ffmpeg -v error -threads 1 -i "$song" -f f32le -ac 1 -y /dev/null)")
  fi
done
g=$(printf '%s\n' "${given[@]}" | median)
f=$(printf '%s\n' "${found[@]}" | median)
echo "song: $song ($runs runs, load $(cut -d' ' -f1-3 /proc/loadavg))"
echo "program with --bpm $bpm:      $g s CPU (decode and measure)"
echo "program finding the tempo:  $f s CPU"
awk -v g="$g" -v f="$f" 'BEGIN { printf "finding the tempo:          %.3f s CPU\n", f - g }'
if [ ${#decode[@]} -gt 0 ]; then
  echo "ffmpeg decoding it alone:   $(printf '%s\n' "${decode[@]}" | median) s CPU"
fi
