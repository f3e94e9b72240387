// The three-minute song the benchmarks time: the path given on the command
// line, else $SP_BENCH_SONG, else one made with bench/make_song.sh (lame)
// in the build tree on first use. Empty when it cannot be had.
#pragma once
#include <string>

std::string bench_song_path(const char *given);
