/*
 * Builds songs from a curve designed one value per millisecond, along with beat grids and marks
 * that set its values at chosen lags.
 */
#include "designed_song.h"

#include <cmath>
#include <cstdlib>

sp_song *designed_song(const std::vector<float> &curve)
{
    sp_song *song = static_cast<sp_song *>(calloc(1, sizeof(sp_song)));
    const size_t n = curve.size();
    song->onsets = static_cast<float *>(malloc((2 * n + 1) * sizeof(float)));
    for (size_t j = 0; j < n; j++)
        song->onsets[2 * j] = song->onsets[2 * j + 1] = curve[j];
    song->onset_count = static_cast<int>(2 * n);
    song->onset_step = 0.0005;
    // Frame k sits at -1.75 + 0.5k ms. A beat B read 1.5 ms early at lag L falls at B + L - 1.5
    // ms, which is frame 2(B + L) + 0.5, between the two copies of curve[B + L].
    song->onset_start = -0.0015 - 0.00025;
    song->sample_rate = 1000;
    song->sample_count = static_cast<int>(n);
    return song;
}

std::vector<double> grid(int count, int first_ms, int spacing_ms)
{
    std::vector<double> beats(count);
    for (int i = 0; i < count; i++)
        beats[i] = (first_ms + i * spacing_ms) / 1000.0;
    return beats;
}

void mark(std::vector<float> &curve, const std::vector<double> &beats, int lag, float value)
{
    for (double b : beats) {
        // Beats round to the nearest millisecond, and marks that fall outside the curve are
        // dropped.
        const long j = std::lround(b * 1000.0) + lag;
        if (j >= 0 && j < static_cast<long>(curve.size()))
            curve[j] += value;
    }
}
