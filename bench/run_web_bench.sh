#!/usr/bin/env bash
# The browser page against the command-line program on the same machine and
# the same files: the bundled example (20 s, Ogg Vorbis), the three-minute
# MP3 of make_song.sh, and a pack of 20 songs (the example's, each in its
# folder) with as many workers as the program's --jobs (the machine's cores).
# The page's time runs from handing it the files to its "Done": "first" on
# a freshly loaded page (once its workers are ready), "again" for the same
# files handed over once more; the program's is its whole run. Medians of
# ROUNDS (default 5).
# Usage: bench/run_web_bench.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
scripts/install-deps lame sox time
scripts/install-web-deps
scripts/install-browser-deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target syncprobe_cli >/dev/null
emcmake cmake -S . -B build-web >/dev/null
cmake --build build-web -j"$(nproc)" --target web >/dev/null

dir=build-web/bench
mkdir -p "$dir"
[ -f "$dir/song.mp3" ] || bench/make_song.sh "$dir/song.mp3"
# 120 BPM, the first kick at 0: a few measures of notes (the chart is
# measured over the whole song when its notes cover so little).
cat > "$dir/song.sm" <<'SM'
#TITLE:Benchmark song;
#MUSIC:song.mp3;
#OFFSET:0.000;
#BPMS:0.000=120.000;
#NOTES:
     dance-single:
     bench:
     Easy:
     1:
     0,0,0,0,0:
1000
0100
0010
0001
;
SM

# The pack: 20 song folders of the example.
if [ ! -d "$dir/Pack/Song 20" ]; then
  for i in $(seq 1 20); do
    mkdir -p "$dir/Pack/Song $i"
    cp example/drums.sm example/drums.ogg "$dir/Pack/Song $i/"
  done
fi
jobs=$(nproc)

program() {  # program ARGS...: median wall and CPU time of the program's run, in ms
  local times=() cpus=()
  for ((r = 0; r < rounds; r++)); do
    local t0 t1
    t0=$(date +%s%N)
    /usr/bin/time -f '%U %S' -o "$dir/time.txt" build/cli/syncprobe --no-cache --json "$@" >/dev/null || true
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000000 )))
    cpus+=($(awk '{ printf "%d", ($1 + $2) * 1000 }' "$dir/time.txt"))
  done
  local mid=$(( (rounds + 1) / 2 ))
  echo "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "${mid}p") ms median (rounds: ${times[*]}), CPU" \
       "$(printf '%s\n' "${cpus[@]}" | sort -n | sed -n "${mid}p") ms (${cpus[*]})"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
echo "example (20 s Ogg):"
echo "  program: $(program example/drums.sm)"
echo "  page:    $(node bench/web_bench.js build-web example/drums.sm example/drums.ogg "$rounds")"
echo "three-minute MP3:"
echo "  program: $(program "$dir/song.sm")"
echo "  page:    $(node bench/web_bench.js build-web "$dir/song.sm" "$dir/song.mp3" "$rounds")"
echo "a pack of 20 songs (20 s Ogg each), $jobs at once:"
echo "  program --jobs $jobs: $(program --jobs "$jobs" "$dir/Pack")"
echo "  page, $jobs workers:   $(node bench/web_bench.js build-web "$dir/Pack" "$rounds" "$jobs")"
echo "  page, 1 worker:     $(node bench/web_bench.js build-web "$dir/Pack" "$rounds" 1)"
