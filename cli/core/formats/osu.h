// osu! beatmaps (.osu), one difficulty per file, every game mode alike. The
// text is "[Section]" headers over "Key: value" lines and comma lists. The
// tempo is set by the uninherited timing points ("red lines"): from its time
// (ms from the start of the audio) a point's beatLength is the length of a
// beat in ms. Everything else in the file (hit objects, breaks, bookmarks,
// the preview) is written in ms too, so moving the timing means moving every
// time in the file by the same amount.
#pragma once
#include <string>

#include "formats/chart_file.h"

// The game plays every time of a file of format version 4 or older this
// many ms later than written.
constexpr double OSU_EARLY_VERSION_MS = 24;

// Reads an .osu file into the program's record: one timing unit (the
// difficulty), its offset number the first red line's time, and every time
// in the file among the numbers that move with it.
void read_osu(const std::string &path, const std::string &bytes, chart_file &out);

// `ms` written the way `like` (a time in the file) is: an integer stays an
// integer, decimals keep their count (at least `min_decimals`).
std::string format_time_like(const std::string &like, double ms, int min_decimals = 0);

// Decimals of a number as written ("12.50": 2).
int decimals_of(const std::string &number);
