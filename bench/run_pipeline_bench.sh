#!/usr/bin/env bash
# Builds and runs the pipeline benchmark (decode, onset curve, sp_measure,
# map, the whole job, peak memory) on the three-minute song, then the CPU
# harness: the whole job through the shared library against ffmpeg's decode
# alone, by CPU time of each process, interleaved, medians of 9 rounds, with
# the load average beside the figures; then once more with the stage
# breakdown on the portable (plain x86-64) lanes.
# Usage: bench/run_pipeline_bench.sh [benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps lame sox ffmpeg
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYNCPROBE_BENCH=ON \
      -DSYNCPROBE_TESTS=OFF >/dev/null
cmake --build build-bench --target pipeline_bench cpu_harness -j"$(nproc)" >/dev/null
song=${SP_BENCH_SONG:-build-bench/bench/song.mp3}
[ -f "$song" ] || bench/make_song.sh "$song"

build-bench/bench/pipeline_bench "$song" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$@"

echo
build-bench/bench/cpu_harness "$song" --runs=9
build-bench/bench/cpu_harness "$song" --runs=9 --level=0
