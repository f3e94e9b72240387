#!/usr/bin/env bash
# Builds and runs the pipeline benchmark (decode, onset curve, sp_measure,
# map, the whole job, peak memory) on the three-minute song, then times
# ffmpeg decoding the same file to mono floats, for reference.
# Usage: bench/run_pipeline_bench.sh [benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps lame sox ffmpeg
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYNCPROBE_BENCH=ON \
      -DSYNCPROBE_TESTS=OFF >/dev/null
cmake --build build-bench --target pipeline_bench -j"$(nproc)" >/dev/null
song=${SP_BENCH_SONG:-build-bench/bench/song.mp3}
[ -f "$song" ] || bench/make_song.sh "$song"

build-bench/bench/pipeline_bench "$song" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$@"

echo
echo "for reference: ffmpeg -v error -i $song -f f32le -ac 1 -y /dev/null"
TIMEFORMAT='%R %U %S'
for i in 1 2 3 4 5; do
  { time ffmpeg -v error -i "$song" -f f32le -ac 1 -y /dev/null ; } 2>&1
done | sort -n | awk 'NR == 1 { printf "  best of 5: %.0f ms real, %.0f ms cpu\n", $1 * 1000, ($2 + $3) * 1000 }'
