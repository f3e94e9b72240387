// Quaver difficulties (.qua), one per file. The text is YAML as the game
// writes it: top-level "Key: value" lines, and lists of mappings
// ("- StartTime: 1000" and the item's other keys indented below it). The
// tempo is set by the TimingPoints (StartTime in ms from the start of the
// audio, Bpm); a key the game leaves at its default is left out of the file
// (a StartTime of 0). Every other time (HitObjects' StartTime and EndTime,
// SliderVelocities, Bookmarks, SoundEffects, SongPreviewTime) is in ms too,
// so moving the timing means moving every time in the file by one amount.
#pragma once
#include <string>

#include "formats/chart_file.h"

// Reads a .qua file into the program's record: one timing unit (the
// difficulty), its offset number the earliest timing point's StartTime, and
// every time in the file among the numbers that move with it.
void read_quaver(const std::string &path, const std::string &bytes, chart_file &out);
