// osu! beatmaps (.osu), one difficulty per file, every game mode alike. The
// text is "[Section]" headers over "Key: value" lines and comma lists. The
// tempo is set by the uninherited timing points ("red lines"): from its time
// (ms from the start of the audio) a point's beatLength is the length of a
// beat in ms. Everything else in the file (hit objects, breaks, bookmarks,
// the preview) is written in ms too, so moving the timing means moving every
// time in the file by the same amount.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "formats/chart_file.h"

// The game plays every time of a file of format version 4 or older this
// many ms later than written.
constexpr double OSU_EARLY_VERSION_MS = 24;

// Reads an .osu file into the program's record: one timing unit (the
// difficulty), its offset number the first red line's time, and every time
// in the file among the numbers that move with it.
void read_osu(const std::string &path, const std::string &bytes, chart_file &out);

// A line of a timing given in ms (an osu! red line, a Quaver timing point):
// from its time on, a beat every `length` ms.
struct red_line {
    double time;    // ms, as the game plays it
    double length;  // ms per beat
    int meter;      // beats per measure
    size_t written; // index of its time in chart_file::moved_numbers
};

// The beat grid of such lines in the program's form, as the games play it:
// beat 0 at the earliest line, each later one starting a new grid at its
// own time (a line between two beats of the grid before it starts the next
// whole beat, after a beat as short as the gap). Fills the unit's timing
// and its last beat (the end of the measure holding `last_object_ms`, or
// the last line); returns `written` of the earliest line.
size_t beats_from_lines(std::vector<red_line> reds, double last_object_ms, timing_unit &u);

// The timing of a file whose times are all in ms (an .osu, a .qua) from its
// lines: beats_from_lines, and the earliest line's time, as written, the
// unit's offset number. Adds the unit to `out`, with an error naming
// `first_line` ("[TimingPoints] the first red line") when that line lies
// beyond any music.
void timing_from_lines(const std::vector<red_line> &lines, double last_object_ms,
                       const std::string &first_line, timing_unit &u, chart_file &out);

// `ms` written the way `like` (a time in the file) is: an integer stays an
// integer, decimals keep their count (at least `min_decimals`).
std::string format_time_like(const std::string &like, double ms, int min_decimals = 0);

// Decimals of a number as written ("12.50": 2).
int decimals_of(const std::string &number);
