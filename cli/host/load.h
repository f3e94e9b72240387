// A chart file from disk: its bytes read, interpreted, and its music found
// beside it. The file system is reached through files.h.
#pragma once
#include <string>

#include "formats/chart.h"

// Reads and interprets a chart file and finds the music of each timing.
// Returns false with a reason when the file cannot be read at all; problems
// of single tags (and music that is not there) are kept per unit.
bool load_chart(const std::string &path, chart_file &out, std::string &error);

// The music file named `name` relative to the folder `dir`, matching each
// part of the path without regard to case when the exact name is missing, as
// the games do. Returns "" when there is no such file; `tried` receives the
// path looked for.
std::string resolve_music(const std::string &dir, const std::string &name, std::string &tried);
