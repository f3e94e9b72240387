// Songs whose onset curve is designed by the test, one value per millisecond,
// for pinning the measurement's steps with exact numbers.
#pragma once
#include <vector>

#include "song.h"

// A song of curve.size() ms (rate 1000, no samples) whose curve is laid out
// so that reading a beat at B ms (beat time B / 1000) at a lag of L ms gives
// exactly curve[B + L]: the 1.5 ms the measurement reads early is built in,
// and every reading lands between two equal values, so no interpolation
// blurs the designed numbers. Free with sp_free.
sp_song *designed_song(const std::vector<float> &curve);

// Beat times in seconds: first_ms, first_ms + spacing_ms, ... (count of them).
std::vector<double> grid(int count, int first_ms, int spacing_ms);

// Adds `value` to curve[B + lag] for every beat B (ms) of the grid.
void mark(std::vector<float> &curve, const std::vector<double> &beats, int lag,
          float value);
