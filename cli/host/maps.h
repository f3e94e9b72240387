// The maps of a judged song: the library's BMP written as it is, or framed
// with its labels as a PNG, and kept for the report page.
#pragma once
#include "measure.h"
#include "judging/result.h"

// For every measured timing, when a map is asked for: makes the labelled PNG
// from the BMP measuring kept, writes the map file asked for (`map.path`,
// .bmp: the library's bytes exactly), keeps the PNG when `map.keep`, and
// lets go of the BMP; each timing's `map` says what came of it. Runs after
// judging: the labels say what the judged choices mean.
// With `map.later`, no PNG is drawn and no file written: the labelled map's
// raster stays in the measurement (`map_raster`) for draw_map.
//
// With `map.folder` (a report page's maps beside it), each labelled map
// gets its key, known before drawing (map_key.h), and its size; one whose
// file (map_file_name) is in the folder already, whole, is not drawn again
// (its `png` stays empty) unless a map file asked for needs it.
void finish_maps(song_result &s, const map_request &map);

// The labelled PNG of a measured timing of `s`, drawn from `raster` (the
// BMP measuring kept for it) as finish_maps draws it; false with a reason.
bool draw_map(const song_result &s, const unit_result &u, const std::string &raster,
              std::string &png, std::string &error);
