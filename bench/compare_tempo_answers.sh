#!/usr/bin/env bash
# Whether two builds of the program give the same answers on the tempo
# benchmark's songs: for each song, its text answer and its --json answer,
# their stderr and exit status, byte for byte. Made for changes that should
# only make finding the tempo cheaper.
#
#   bench/compare_tempo_answers.sh BEFORE AFTER SONG_DIR...
#
# BEFORE and AFTER are programs (a wrapper script for one that needs its
# library path set works too); SONG_DIR holds the songs (e.g.
# build/tempo-songs and build/band-songs, as bench/run_tempo_bench.sh makes
# them). Prints one line a song and exits 1 when any answer differs.
set -uo pipefail
if (($# < 3)); then
  echo "usage: $0 BEFORE AFTER SONG_DIR..." >&2
  exit 2
fi
before=$1 after=$2
shift 2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
differ=0 songs=0
for dir in "$@"; do
  for song in "$dir"/*.mp3 "$dir"/*.ogg "$dir"/*.wav; do
    [ -f "$song" ] || continue
    songs=$((songs + 1))
    same=1
    for mode in text json; do
      args=("$song" --no-cache)
      [ "$mode" = json ] && args+=(--json)
      for side in before after; do
        program=$before
        [ "$side" = after ] && program=$after
        "$program" "${args[@]}" >"$out/$side.out" 2>"$out/$side.err"
        echo $? >"$out/$side.rc"
      done
      for part in out err rc; do
        if ! cmp -s "$out/before.$part" "$out/after.$part"; then
          same=0
          echo "  $mode $part differs:"
          diff "$out/before.$part" "$out/after.$part" | head -10 | sed 's/^/    /'
        fi
      done
    done
    if ((same)); then
      echo "same     $(basename "$song")"
    else
      echo "DIFFERS  $(basename "$song")"
      differ=$((differ + 1))
    fi
  done
done
echo "$songs songs, $differ differ"
((differ == 0))
