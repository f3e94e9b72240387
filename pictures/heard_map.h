// The map of what was heard around a chart's beats, drawn by the program
// where the library draws none (a measurement that found no choice, or an
// answer found on the beat's subdivision): the same grey raster of beats
// against lags, grid, blue line of the beats and orange dashes of the
// choices, from the beats' profiles the host read off the library's onset
// curve. Bytes in, bytes out.
#pragma once
#include <string>
#include <vector>

struct heard_rows {
    int lags = 201;                 // values per row: lag k - lags/2 ms
    std::vector<double> times;      // s: each beat's time in the music
    std::vector<float> values;      // lags values per beat, each row scaled to a largest of 1
};

// A complete 24-bit BMP of width x height pixels showing lags -range ..
// +range (ms) over `duration_s` of music, with a dashed line at each of
// `choice_lags` (ms). "" when the size is not positive or too large.
std::string heard_map_bmp(const heard_rows &rows, double duration_s, int range,
                          const std::vector<double> &choice_lags, int width, int height);
