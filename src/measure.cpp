// sp_measure: the checks and reset at entry, the accepted beats, one beat
// profile per beat, the smoothed mean profile, its median and the candidate
// peaks, from which the choices are made.
#include <stdlib.h>
#include <string.h>

#include "choices.h"
#include "error_texts.h"
#include "measure.h"
#include "measure_common.h"
#include "onset.h"

namespace {

const int LAGS = PROFILE_LAGS;  // -100 .. +100 ms
const int PEAK_REACH = 10;      // a peak is not below anything within +-10 ms
const int PEAK_EDGE = 3;        // lags this close to either end are never peaks

// Releases the arrays of the previous measurement and forgets them at once.
void reset(sp_song *song, double current_offset)
{
    song->error = NULL;
    song->choice_count = 0;
    song->current_offset = current_offset;
    free(song->beats);
    song->beats = NULL;
    song->beat_count = 0;
    free(song->profiles);
    song->profiles = NULL;
    free(song->local_offset_list);
    song->local_offset_list = NULL;
    song->local_offset_count = 0;
}

int out_of_memory(sp_song *song)
{
    song->error = SP_OUT_OF_MEMORY;
    return -1;
}

} // namespace

// Highest first: the ascending order of the heights, turned round.
int cmp_peak(const void *a, const void *b)
{
    return cmp_double(&static_cast<const peak *>(b)->height,
                      &static_cast<const peak *>(a)->height);
}

namespace {

// Reads one beat's profile, adds it to the mean profile and stores it in its
// row scaled to a largest value of 1 (a row of zeros stays zero).
void beat_profile(const sp_song *song, double beat, double *mean, float *row)
{
    float v[LAGS];
    float largest = 0.0f;
    for (int k = 0; k < LAGS; k++) {
        const int lag = k - 100;
        v[k] = (float)at(song, lag / 1000.0 + (beat - 0.0015));
        mean[k] += (double)v[k];
        if (v[k] > largest)
            largest = v[k];
    }
    if (largest > 0.0f)
        for (int k = 0; k < LAGS; k++)
            row[k] = v[k] / largest;
}

} // namespace

void smooth_profile(const double *mean, double *smoothed)
{
    for (int k = 0; k < LAGS; k++) {
        const double left = mean[k > 0 ? k - 1 : 0];
        const double right = mean[k < LAGS - 1 ? k + 1 : LAGS - 1];
        smoothed[k] = (left + mean[k] + right) / 3.0;
    }
}

double profile_median(const double *smoothed)
{
    double sorted[LAGS];
    memcpy(sorted, smoothed, sizeof sorted);
    qsort(sorted, LAGS, sizeof(double), cmp_double);
    return sorted[LAGS / 2];
}

int candidate_peaks(const double *smoothed, double median, peak *out)
{
    int n = 0;
    for (int k = PEAK_EDGE; k < LAGS - PEAK_EDGE; k++) {
        if (!(smoothed[k] > median))
            continue;
        const int lo = k - PEAK_REACH > 0 ? k - PEAK_REACH : 0;
        const int hi = k + PEAK_REACH < LAGS - 1 ? k + PEAK_REACH : LAGS - 1;
        int top = 1;
        for (int j = lo; j <= hi && top; j++)
            if (!(smoothed[k] >= smoothed[j]))
                top = 0;
        if (!top)
            continue;
        out[n].lag_ms = k - 100;
        out[n].height = smoothed[k] - median;
        n++;
    }
    qsort(out, (size_t)n, sizeof(peak), cmp_peak);
    return n;
}

int sp_measure(sp_song *song, const double *beats, int count,
               double current_offset)
{
    if (!song)
        return -1;
    if (song->error && !song->onsets)
        return -1;  // decoding failed: keep the song and its error as they are

    reset(song, current_offset);

    // A negative count cannot be met by any beat array; report it the way a
    // failed allocation of that size would be reported, without asking.
    if (count < 0)
        return out_of_memory(song);
    song->beats = (double *)malloc((size_t)(count > 0 ? count : 1) * sizeof(double));
    if (!song->beats)
        return out_of_memory(song);
    const int n = count > 0 ? accept_beats(song, beats, count, 0.0, song->beats) : 0;

    // beat_count always describes both the beats and the rows of profiles,
    // so it is set only once the profiles are in place.
    song->profiles = (float *)calloc((size_t)(n > 0 ? n : 1) * LAGS, sizeof(float));
    if (!song->profiles)
        return out_of_memory(song);
    song->beat_count = n;
    song->local_offset_list =
        (local_offset *)malloc((size_t)(n / 8 + 1) * sizeof(local_offset));
    if (!song->local_offset_list)
        return out_of_memory(song);

    double mean[LAGS] = {0};
    for (int b = 0; b < n; b++)
        beat_profile(song, song->beats[b], mean, song->profiles + (size_t)b * LAGS);

    double smoothed[LAGS];
    smooth_profile(mean, smoothed);
    const double median = profile_median(smoothed);
    peak peaks[LAGS - 2 * PEAK_EDGE];
    const int peak_count = candidate_peaks(smoothed, median, peaks);

    return make_choices(song, beats, count, smoothed, median, peaks, peak_count);
}
