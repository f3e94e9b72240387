#!/usr/bin/env bash
# Memory of a whole library's report page and of a very large simfile:
#  - the peak resident memory (/usr/bin/time -v) of a run over SONGS songs
#    (default 2000) without --report, with --report FILE.html (the target:
#    within 2x) and with --report DIR/ (the page in a folder, its maps
#    beside it), and the pages' sizes;
#  - each page opened in headless Chromium (bench/report_page_bench.js):
#    first paint, load, a scroll to the end, with a screenshot of each
#    page's top beside it (when Chromium and puppeteer-core are there:
#    scripts/install-browser-deps);
#  - the wall and CPU time of runs from the cache of measurements, without
#    and with --report (DIR/ and FILE.html);
#  - the peak memory and the time of reading a 100 MB simfile (one chart of
#    about 1.2 million measures beside the example's music).
# The songs are the example's drums (example/drums.*), each chart with its
# own #OFFSET, the music linked rather than copied. Not a test: it prints.
# Usage: bench/run_report_bench.sh [SONGS] [JOBS]   (the program: $SYNCPROBE, or build/cli/syncprobe)
set -euo pipefail
cd "$(dirname "$0")/.."
songs=${1:-2000}
jobs=${2:-2}
program=${SYNCPROBE:-$PWD/build/cli/syncprobe}
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }
[ -x /usr/bin/time ] || scripts/install-deps time >/dev/null
work=$PWD/build/report-bench
rm -rf "$work" && mkdir -p "$work"

echo "making $songs songs in $work/Pack and a 100 MB simfile in $work/big" >&2
python3 - "$work" "$songs" <<'PY'
import os, sys
work, songs = sys.argv[1], int(sys.argv[2])
sm = open("example/drums.sm").read()
for i in range(songs):
    d = os.path.join(work, "Pack", "song%04d" % i)
    os.makedirs(d)
    offset = -0.275 - (i % 61 - 30) / 1000
    open(os.path.join(d, "drums.sm"), "w").write(
        sm.replace("#OFFSET:-0.275;", "#OFFSET:%.3f;" % offset).replace("(syncprobe example)", str(i)))
    os.link("example/drums.ogg", os.path.join(d, "drums.ogg"))
big = os.path.join(work, "big")
os.makedirs(big)
measure = "1000\n0100\n0010\n0001\n" * 4 + ",\n"
with open(os.path.join(big, "drums.sm"), "w") as f:
    f.write(sm.split("#NOTES:")[0])
    f.write("#NOTES:\n     dance-single:\n     bench:\n     Edit:\n     1:\n     0,0,0,0,0:\n")
    f.write(measure * (100_000_000 // len(measure)) + "1000\n;\n")
os.link("example/drums.ogg", os.path.join(big, "drums.ogg"))
PY

# Peak memory in MiB and wall time of the program on the arguments.
measure() {
  /usr/bin/time -v "$program" --no-cache "$@" >/dev/null 2>"$work/time.txt" || true
  awk -F': ' '/Maximum resident/ { rss = $2 / 1024 } /Elapsed \(wall/ { wall = $2 }
              END { printf "%.0f MiB, %s wall", rss, wall }' "$work/time.txt"
}
without=$(measure "$work/Pack" --jobs "$jobs")
with=$(measure "$work/Pack" --jobs "$jobs" --report "$work/report.html")
in_folder=$(measure "$work/Pack" --jobs "$jobs" --report "$work/report/")
page=$(du -m "$work/report.html" | cut -f1)
folder_page=$(du -k "$work/report/index.html" | cut -f1)
maps=$(du -sm "$work/report/maps" | cut -f1)
echo "$songs songs, --jobs $jobs, without --report:            $without"
echo "$songs songs, --jobs $jobs, with --report FILE.html:     $with (page: $page MB)"
echo "$songs songs, --jobs $jobs, with --report DIR/:          $in_folder (page: $folder_page kB, maps: $maps MB)"
a=${without%% MiB*}; b=${with%% MiB*}; c=${in_folder%% MiB*}
awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN { printf "with --report / without: %.2fx FILE.html, %.2fx DIR/ (target: at most 2x)\n", b / a, c / a }'
if [ -x "${CHROMIUM:-/usr/bin/chromium}" ] && [ -d tests/browser/node_modules/puppeteer-core ]; then
  echo "the page in a folder, in Chromium: $(node bench/report_page_bench.js "$work/report/index.html" "$work/report-folder.png")"
  echo "the page with its maps inside:     $(node bench/report_page_bench.js "$work/report.html" "$work/report-file.png")"
  echo "(screenshots: $work/report-folder.png, $work/report-file.png)"
else
  echo "no Chromium or puppeteer-core (scripts/install-browser-deps): the pages are not opened"
fi
# Wall and CPU time (user + system) of runs from the cache: filled once by
# runs that measure everything (with and without a map: the map's raster is
# part of what is kept), then without --report, with --report DIR/
# (its maps already in the folder) and with --report FILE.html.
cached() {
  /usr/bin/time -f "%e %U %S" "$program" --cache "$work/cache.sqlite" --jobs "$jobs" -q "$work/Pack" "$@" \
    >/dev/null 2>"$work/time.txt" || true
  tail -1 "$work/time.txt" | awk '{ printf "%.1f s wall, %.1f s CPU", $1, $2 + $3 }'
}
cached >/dev/null
cached --report "$work/cached/" >/dev/null
echo "from the cache, without --report:     $(cached)"
echo "from the cache, with --report DIR/:   $(cached --report "$work/cached/")"
echo "from the cache, with --report FILE.html: $(cached --report "$work/cached.html")"
size=$(du -m "$work/big/drums.sm" | cut -f1)
echo "a $size MB simfile: $(measure "$work/big/drums.sm" -q)"
