// The straightforward onset curve, kept as the oracle for the fast one: one
// 256-point transform at a time, with hypot and log1p per bin; the parts of
// the transform stored as floats after every stage, or kept in double.
#include "onset_reference.h"

#include <math.h>
#include <stdlib.h>

namespace {

const int WINDOW = 256;
const int HOP = 32;
const int BINS = 128;            // bins 1 .. 127 are used
const int HALVE_ABOVE = 32000;   // Hz; 32000 itself is analysed as it is

void sin_cos(double x, double *s, double *c)
{
#if defined(__GLIBC__)
    sincos(x, s, c);
#else
    *s = sin(x);
    *c = cos(x);
#endif
}

// In-place radix-2 decimation-in-time transform of 256 complex values, with
// double arithmetic and every stored part rounded to Part (float or double).
template <typename Part>
void fft256(Part *re, Part *im)
{
    int j = 0;
    for (int i = 1; i < WINDOW; i++) {
        int bit = WINDOW >> 1;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
        if (j > i) {
            Part t = re[i]; re[i] = re[j]; re[j] = t;
            t = im[i]; im[i] = im[j]; im[j] = t;
        }
    }
    for (int len = 2; len <= WINDOW; len <<= 1) {
        double s, c;
        sin_cos(-2.0 * M_PI / len, &s, &c);
        int half = len >> 1;
        for (int b = 0; b < WINDOW; b += len) {
            double wr = 1.0, wi = 0.0;
            for (int k = 0; k < half; k++) {
                int p = b + k, q = b + k + half;
                double vr = wr * re[q] - wi * im[q];
                double vi = wr * im[q] + wi * re[q];
                double pr = re[p], pi = im[p];
                re[q] = (Part)(pr - vr);
                im[q] = (Part)(pi - vi);
                re[p] = (Part)(pr + vr);
                im[p] = (Part)(pi + vi);
                double nr = wr * c - wi * s;
                wi = wr * s + wi * c;
                wr = nr;
            }
        }
    }
}

template <typename Part>
int straightforward_onsets(sp_song *song)
{
    const int factor = song->sample_rate > HALVE_ABOVE ? 2 : 1;
    const double rate = (double)song->sample_rate / factor;
    const int n = song->sample_count / factor;
    const int frames = n >= WINDOW ? (n - WINDOW) / HOP : 0;

    float *onsets = (float *)calloc(frames > 0 ? (size_t)frames : 1, sizeof(float));
    if (!onsets)
        return 0;
    song->onsets = onsets;

    // A symmetric Hann window: both end coefficients are zero.
    float window[WINDOW];
    window[0] = 0.0f;
    for (int i = 1; i < WINDOW; i++)
        window[i] = (float)(0.5 - 0.5 * cos(2.0 * M_PI * i / (WINDOW - 1)));

    Part re[WINDOW], im[WINDOW];
    float mags[2][BINS] = {{0}};
    float *cur = mags[0], *prev = mags[1];
    const float *x = song->samples;

    for (int f = 0; f < frames; f++) {
        for (int k = 0; k < WINDOW; k++) {
            const int m = HOP * f + k;
            double a;
            if (factor == 2)
                a = ((double)x[2 * m] + (double)x[2 * m + 1]) / 2.0;
            else
                a = x[m];
            re[k] = (float)(a * window[k]);
            im[k] = 0;
        }
        fft256(re, im);
        double flux = 0.0;
        for (int j = 1; j < BINS; j++) {
            cur[j] = (float)log1p(100.0 * hypot((double)re[j], (double)im[j]));
            if (cur[j] > prev[j])
                flux += (double)cur[j] - (double)prev[j];
        }
        onsets[f] = (float)flux;
        float *t = cur; cur = prev; prev = t;
    }

    song->onset_count = frames;
    song->onset_start = 128.0 / rate;
    song->onset_step = 32.0 / rate;
    return 1;
}

} // namespace

int reference_sharp_onsets(sp_song *song)
{
    return straightforward_onsets<float>(song);
}

int reference_sharp_onsets_unrounded(sp_song *song)
{
    return straightforward_onsets<double>(song);
}

void swap_in_reference_onsets(sp_song *song)
{
    free(song->onsets);
    song->onsets = NULL;
    song->onset_count = 0;
    reference_sharp_onsets(song);
}
