#!/usr/bin/env bash
# The browser page against the command-line program on the same machine and
# the same files: the bundled example (20 s, Ogg Vorbis) and the three-minute
# MP3 of make_song.sh. The page's time runs from handing it the files to its
# "Done" on a freshly loaded page (WebAssembly compiled each time); the
# program's is its whole run. Medians of ROUNDS (default 5).
# Usage: bench/run_web_bench.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
scripts/install-deps lame sox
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

program() {  # program SIMFILE: median wall time of the program's run, in ms
  local times=()
  for ((r = 0; r < rounds; r++)); do
    local t0 t1
    t0=$(date +%s%N)
    build/cli/syncprobe --no-cache --json "$1" >/dev/null || true
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000000 )))
  done
  echo "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (rounds + 1) / 2 ))p") ms median (rounds: ${times[*]})"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
echo "example (20 s Ogg):"
echo "  program: $(program example/drums.sm)"
echo "  page:    $(node bench/web_bench.js build-web example/drums.sm example/drums.ogg "$rounds")"
echo "three-minute MP3:"
echo "  program: $(program "$dir/song.sm")"
echo "  page:    $(node bench/web_bench.js build-web "$dir/song.sm" "$dir/song.mp3" "$rounds")"
