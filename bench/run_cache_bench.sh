#!/usr/bin/env bash
# The cache of measurements on a pack: the CPU time of a first run, of a
# re-run of the unchanged pack (the target: at most 5 % of the first), and
# which songs a run measures again after three charts' #BPMS are changed
# and one song's music is replaced (the target: exactly those four).
# The songs are the example's drums, made longer (SP_BENCH_SECONDS, 80 s by
# default), each with its own silence in front, as Ogg Vorbis.
# Usage: bench/run_cache_bench.sh [SONGS (default 200)]   (the program: $SYNCPROBE, or build/cli/syncprobe)
set -euo pipefail
cd "$(dirname "$0")/.."
songs=${1:-200}
seconds=${SP_BENCH_SECONDS:-80}
program=${SYNCPROBE:-$PWD/build/cli/syncprobe}
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }
scripts/install-deps sox >/dev/null
work=$PWD/build/cache-bench
rm -rf "$work" && mkdir -p "$work/Pack"
sox -q -V1 example/drums.ogg "$work/long.wav" repeat $(( (seconds + 19) / 20 - 1 )) trim 0 "$seconds"

# Song i: i ms of silence more in front, the #OFFSET to match.
make_song() { # index, extra ms of silence
  local dir=$work/Pack/song$1 pad_ms=$(( $1 + ${2:-0} ))
  mkdir -p "$dir"
  sox -q -V1 "$work/long.wav" -C 3 "$dir/drums.ogg" pad "$(printf '0.%03d' $((pad_ms % 1000)))"
  sed "s/^#OFFSET:-0.275;/#OFFSET:$(printf -- '-%.3f' "$(echo "0.275 + $1 / 1000" | bc -l)");/" \
    example/drums.sm >"$dir/drums.sm"
}
echo "making $songs songs of $seconds s in $work/Pack" >&2
for ((i = 0; i < songs; i++)); do make_song "$i"; done

python3 - "$program" "$work" "$songs" <<'PY'
import json, os, re, resource, subprocess, sys, time

program, work, songs = sys.argv[1], sys.argv[2], int(sys.argv[3])
pack, cache = os.path.join(work, "Pack"), os.path.join(work, "measurements.sqlite")

def run(*args):
    """The program's output and its CPU time (user + system, every thread)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    out = subprocess.run([program, "--cache", cache, *args, pack], capture_output=True, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if out.returncode != 0:
        sys.exit(f"the program failed ({out.returncode}): {out.stderr}")
    return out.stdout, cpu, wall

def measured(doc):
    return [s["path"] for s in doc["songs"] if not all(t["cached"] for t in s["timings"])]

first, first_cpu, first_wall = run("--json")
again, again_cpu, again_wall = run("--json")
doc = json.loads(again)
ratio = again_cpu / first_cpu
print(f"{songs} songs, first run:  {first_cpu:8.2f} s CPU ({first_wall:.2f} s wall)")
print(f"{songs} songs, unchanged:  {again_cpu:8.2f} s CPU ({again_wall:.2f} s wall): "
      f"{100 * ratio:.1f} % of the first (target: at most 5 %)")
print(f"measured again: {len(measured(doc))}; cache file {os.path.getsize(cache) / 1024:.0f} KiB")
same = re.sub(r'"cached": true', '"cached": false', again)
same = re.sub(r'"unchanged": [0-9]+', '"unchanged": 0', same)
print("the answers from the cache equal the fresh ones byte for byte:", same == first)

# Three charts' #BPMS changed, one song's music replaced.
changed = []
for i in (1, 2, 3):
    path = os.path.join(pack, f"song{i}", "drums.sm")
    text = open(path).read().replace("#BPMS:0.000=140.000;", "#BPMS:0.000=140.010;")
    open(path, "w").write(text)
    changed.append(path)
music = os.path.join(pack, "song4", "drums.ogg")
subprocess.run(["sox", "-q", "-V1", os.path.join(work, "long.wav"), "-C", "3", music, "pad", "0.250"],
               check=True)
changed.append(os.path.join(pack, "song4", "drums.sm"))
after, after_cpu, _ = run("--json")
again_measured = measured(json.loads(after))
print(f"after changing 3 charts' #BPMS and one song's music: {len(again_measured)} measured again "
      f"({after_cpu:.2f} s CPU)")
ok = ratio <= 0.05 and sorted(again_measured) == sorted(changed) and same == first
print("targets met" if ok else "TARGETS MISSED")
sys.exit(0 if ok else 1)
PY
