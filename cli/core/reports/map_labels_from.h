// What the labelled map says about a measured timing: the title (or a
// fallback the font can show), the chart's BPM and #OFFSET, the target, the
// choices, beat marks, and the stretches with their diagnosis. Shared by
// every host that draws the map.
#pragma once
#include "map_labels.h"
#include "judging/result.h"

map_labels map_labels_from(const song_result &s, const unit_result &u);

// The title to show: the song's #TITLE when the font can draw it, else its
// #TITLETRANSLIT, else the file name of `path`.
std::string shown_title(const std::string &title, const std::string &translit,
                        const std::string &path);
