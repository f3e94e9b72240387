#!/usr/bin/env bash
# Makes the README's pictures again: the example's map, the maps of a song
# that drifts and one that jumps (example/drift_jump.py), and screenshots of
# the report page and of the browser page (the example measured) that the
# browser tests make.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-browser-deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target syncprobe_cli >/dev/null
build/cli/syncprobe example/drums.sm --map docs/example-map.png -q >/dev/null

songs=$(mktemp -d)
trap 'rm -rf "$songs"' EXIT
python3 example/drift_jump.py "$songs"
for s in drift jump; do
  build/cli/syncprobe "$songs/$s/song.sm" --map "docs/$s-map.png" -q >/dev/null
done

REPORT_SCREENSHOT="$PWD/docs/report-page.png" SYNCPROBE="$PWD/build/cli/syncprobe" \
  node --test tests/browser/report_page.test.js >/dev/null

scripts/install-web-deps
emcmake cmake -S . -B build-web >/dev/null
cmake --build build-web -j"$(nproc)" --target web >/dev/null
WEB_SCREENSHOT="$PWD/docs/web-page.png" SYNCPROBE_WEB="$PWD/build-web" SYNCPROBE="$PWD/build/cli/syncprobe" \
  node --test --test-name-pattern='one song through the file input' tests/browser/web_page.test.js >/dev/null
