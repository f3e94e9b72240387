#!/usr/bin/env bash
# Runs or replays the fuzzers built in BUILD_DIR (the build's fuzz/ directory).
#   run.sh run BUILD_DIR TARGET...     each target for $FUZZ_SECONDS s (default 60)
#   run.sh replay BUILD_DIR TARGET...  every file in fuzz/regressions/TARGET/
# Either fails on the first finding, after printing libFuzzer's report.
set -euo pipefail
mode=$1
build=$2
shift 2
src=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$src/../tests/fixtures" && pwd)
seconds=${FUZZ_SECONDS:-60}

# The inputs the library is meant to read: seeds for the decoding fuzzers.
seed_fixtures() { # target, directory
    local pattern
    case $1 in
        decode) pattern='.*\.\(mp3\|ogg\|wav\)' ;;
        wav) pattern='.*\.wav' ;;
        chart) # the example song's chart; fuzz/corpus/chart holds made ones
            cp "$src/../example/drums.sm" "$2/example_drums.sm"
            return 0 ;;
        *) return 0 ;;
    esac
    find "$fixtures" -type f -regex "$pattern" | while read -r f; do
        rel=${f#"$fixtures"/}
        cp "$f" "$2/${rel//\//_}"
    done
}

max_len() {
    case $1 in
        decode) echo 32768 ;;
        wav) echo 16384 ;;
        *) echo 4096 ;;
    esac
}

status=0
for t in "$@"; do
    exe=$build/${t}_fuzz
    case $mode in
    replay)
        shopt -s nullglob
        files=("$src/regressions/$t"/*)
        shopt -u nullglob
        ((${#files[@]})) || continue
        echo "replaying ${#files[@]} input(s) for $t"
        # Each file runs once; a fault, a leak or a trap fails the replay.
        if ! "$exe" -timeout=60 "${files[@]}" >"$build/replay-$t.log" 2>&1; then
            tail -60 "$build/replay-$t.log"
            echo "replay of $t FAILED (log: $build/replay-$t.log)"
            status=1
        fi
        ;;
    run)
        work=$build/corpus/$t
        seeds=$build/seeds/$t
        artifacts=$build/artifacts/$t
        mkdir -p "$work" "$seeds" "$artifacts"
        seed_fixtures "$t" "$seeds"
        dirs=("$work" "$seeds")
        [ -d "$src/corpus/$t" ] && dirs+=("$src/corpus/$t")
        echo "fuzzing $t for ${seconds}s"
        if ! "$exe" "${dirs[@]}" -max_total_time="$seconds" -timeout=30 \
                -max_len="$(max_len "$t")" -artifact_prefix="$artifacts/" \
                -print_final_stats=1 >"$build/run-$t.log" 2>&1; then
            tail -80 "$build/run-$t.log"
            echo "fuzzing $t FOUND A FAULT: input in $artifacts, log $build/run-$t.log"
            status=1
            continue
        fi
        grep -E '^#[0-9]+.*(DONE|cov:)' "$build/run-$t.log" | tail -1
        grep -E 'stat::number_of_executed_units' "$build/run-$t.log"
        ;;
    *)
        echo "usage: $0 run|replay BUILD_DIR TARGET..." >&2
        exit 2
        ;;
    esac
done
exit $status
