// A music file given without a BPM: its tempo and first beat found from the
// audio, the song measured on that grid, and (--new-chart) a new simfile
// started from them.
#pragma once
#include <string>

#include "probe.h"

// `new_chart`: the .sm or .ssc file to create, "" for none. It is written
// only for a steady tempo, and never over a file.
song_result probe_tempo(const std::string &path, const probe_options &opt,
                        const std::string &new_chart = "");

// The tempo of the music a simfile's song timing plays (--find-tempo), into
// `s`, already measured by probe_simfile.
void find_chart_tempo(song_result &s, const probe_options &opt);
