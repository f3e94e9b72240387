// The choices: the ranked offsets made from the first fix and the candidate
// peaks, their strengths, and the readers the host uses.
#include <math.h>
#include <stdlib.h>

#include "choices.h"
#include "measure_common.h"
#include "offset_fix.h"

namespace {

const int MOST_CHOICES = 3;
const double FURTHER_SHARE = 0.8;  // a further peak's least height, against the first choice
const double APART_MS = 10.0;      // choices closer than this (inclusive) are the same
const char TOO_FEW[] = "too few clear attacks on the beats to go by: check the BPM first";

int too_few(sp_song *song)
{
    song->error = TOO_FEW;
    return -1;
}

// 1 when `shift_ms` lies within 10 ms (inclusive) of a held choice.
int near_held(const choice *held, int n, double shift_ms)
{
    for (int i = 0; i < n; i++)
        if (fabs(shift_ms - held[i].shift_ms) <= APART_MS)
            return 1;
    return 0;
}

// The choice `index` of a measured song, or null when there is none.
const choice *choice_at(const sp_song *song, int index)
{
    if (!song || index < 0 || index >= song->choice_count)
        return NULL;
    return &song->choices[index];
}

} // namespace

double height_at(const double *smoothed, double median, double shift_ms)
{
    double x = 100.0 + shift_ms;
    // A shift that is not a number (it comes from a current offset that is
    // not one) has no height; it must not reach the index conversion below.
    if (isnan(x))
        return 0.0;
    double v;
    if (x < 0.0) {
        v = smoothed[0];
    } else {
        if (x > 200.0)
            x = 200.0;
        int i = (int)floor(x);
        if (i > 199)
            i = 199;
        v = smoothed[i] + (smoothed[i + 1] - smoothed[i]) * (x - i);
    }
    return v - median > 0.0 ? v - median : 0.0;
}

// Strongest first: the ascending order of the strengths, turned round.
int cmp_choice(const void *a, const void *b)
{
    return cmp_double(&static_cast<const choice *>(b)->strength,
                      &static_cast<const choice *>(a)->strength);
}

int make_choices(sp_song *song, const double *beats, int count,
                 const double *smoothed, double median, const peak *peaks,
                 int peak_count)
{
    choice held[MOST_CHOICES];
    choice first;

    // The first choice: the fix at the beats as given, settled; failing
    // that, the fix at the highest peak. Only the former's local offsets
    // are kept for the map.
    if (fix_near(song, beats, count, 0.0, &first, song->local_offset_list,
                 &song->local_offset_count)) {
        if (!settled_fix_near(song, beats, count, first.shift_ms, &held[0]))
            return too_few(song);
    } else {
        song->local_offset_count = 0;
        if (peak_count == 0)
            return too_few(song);
        if (!settled_fix_near(song, beats, count, peaks[0].lag_ms, &held[0]))
            return too_few(song);
    }
    int n = 1;

    // Further choices from the other peaks that stand nearly as high.
    if (peak_count > 0) {
        const double threshold = FURTHER_SHARE * height_at(smoothed, median, held[0].shift_ms);
        for (int p = 0; p < peak_count && n < MOST_CHOICES; p++) {
            if (peaks[p].height < threshold)
                continue;
            if (near_held(held, n, peaks[p].lag_ms))
                continue;
            choice next;
            if (!settled_fix_near(song, beats, count, peaks[p].lag_ms, &next))
                continue;
            if (near_held(held, n, next.shift_ms))
                continue;
            held[n++] = next;
        }
    }

    double norm = 1e-9;
    for (int i = 0; i < n; i++)
        norm = fmax(norm, height_at(smoothed, median, held[i].shift_ms));
    for (int p = 0; p < peak_count; p++)
        norm = fmax(norm, peaks[p].height);
    for (int i = 0; i < n; i++)
        held[i].strength = height_at(smoothed, median, held[i].shift_ms) / norm;
    qsort(held, (size_t)n, sizeof(choice), cmp_choice);

    for (int i = 0; i < n; i++)
        song->choices[i] = held[i];
    song->choice_count = n;
    return 0;
}

int sp_choice_count(const sp_song *song)
{
    return song ? song->choice_count : 0;
}

double sp_choice_offset(const sp_song *song, int index)
{
    const choice *c = choice_at(song, index);
    return c ? c->offset : NAN;
}

double sp_choice_shift(const sp_song *song, int index)
{
    const choice *c = choice_at(song, index);
    return c ? c->shift_ms : NAN;
}

double sp_choice_strength(const sp_song *song, int index)
{
    const choice *c = choice_at(song, index);
    return c ? c->strength : NAN;
}

double sp_choice_spread(const sp_song *song, int index, int high)
{
    const choice *c = choice_at(song, index);
    if (!c)
        return NAN;
    return high ? c->spread_high_ms : c->spread_low_ms;
}
