// The offset fix: a candidate shift is tested against groups of eight beats
// all through the song; the local offsets that agree with their neighbours
// give the new offset and their spread.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "measure_common.h"
#include "offset_fix.h"
#include "onset.h"

namespace {

const int GROUP = 8;           // beats per group
const int REACH = 60;          // a group's lags: -60 .. +60 ms
const int GROUP_LAGS = 2 * REACH + 1;
const double CLEAR = 1.5;      // best sum against the median of the sums
const double AGREE_MS = 8.0;   // neighbour test
const int FEWEST_KEPT = 4;     // consistent local offsets needed for a fix
const double SETTLE_MS = 2.0;  // a fix that moved this far is run again

void release(void *a, void *b, void *c, void *d)
{
    free(a);
    free(b);
    free(c);
    free(d);
}

} // namespace

int local_offsets(const sp_song *song, const double *beats, int count,
                  local_offset *out)
{
    if (count < GROUP)
        return 0;
    const int groups = count / GROUP;
    for (int g = 0; g < groups; g++) {
        const double *group = beats + (size_t)g * GROUP;
        double sums[GROUP_LAGS] = {0};
        for (int b = 0; b < GROUP; b++)
            for (int k = 0; k < GROUP_LAGS; k++)
                sums[k] += (double)(float)at(song, (k - REACH) / 1000.0 + (group[b] - 0.0015));

        int best = 0;
        for (int k = 1; k < GROUP_LAGS; k++)
            if (sums[k] > sums[best])
                best = k;

        double sorted[GROUP_LAGS];
        memcpy(sorted, sums, sizeof sorted);
        qsort(sorted, GROUP_LAGS, sizeof(double), cmp_double);
        const double median = sorted[GROUP_LAGS / 2];

        out[g].time = 0.5 * (group[0] + group[GROUP - 1]);
        if (best == 0 || best == GROUP_LAGS - 1 || sums[best] < CLEAR * median) {
            out[g].offset_ms = NAN;
            continue;
        }
        // Vertex of the parabola through the best sum and its two neighbours.
        const double left = sums[best - 1], top = sums[best], right = sums[best + 1];
        const double l = (left - 2.0 * top) + right;
        const double correction = l < 0.0 ? ((left - right) * 0.5) / l : 0.0;
        out[g].offset_ms = (best - REACH) + correction;
    }
    return groups;
}

int fix_near(const sp_song *song, const double *beats, int count,
             double shift_ms, choice *out, local_offset *list, int *list_count)
{
    const int given = count > 0 ? count : 0;
    const size_t room = (size_t)(given / GROUP + 1);
    double *shifted = (double *)malloc((size_t)(given > 0 ? given : 1) * sizeof(double));
    local_offset *groups = (local_offset *)malloc(room * sizeof(local_offset));
    double *clear = (double *)malloc(room * sizeof(double));
    double *kept = (double *)malloc(room * sizeof(double));
    if (!shifted || !groups || !clear || !kept) {
        release(shifted, groups, clear, kept);
        return 0;
    }

    const int n = accept_beats(song, beats, given, shift_ms, shifted);
    const int g = local_offsets(song, shifted, n, groups);
    if (list) {
        if (g > 0)
            memcpy(list, groups, (size_t)g * sizeof(local_offset));
        *list_count = g;
    }

    int m = 0;
    for (int i = 0; i < g; i++)
        if (!isnan(groups[i].offset_ms))
            clear[m++] = groups[i].offset_ms;
    if (m == 0) {
        release(shifted, groups, clear, kept);
        return 0;
    }

    // Keep the offsets that sit within 8 ms of the median of themselves and
    // up to two neighbours on each side.
    int kept_count = 0;
    for (int i = 0; i < m; i++) {
        const int lo = i - 2 > 0 ? i - 2 : 0;
        const int hi = i + 2 < m - 1 ? i + 2 : m - 1;
        double window[5];
        const int w = hi - lo + 1;
        memcpy(window, clear + lo, (size_t)w * sizeof(double));
        qsort(window, (size_t)w, sizeof(double), cmp_double);
        if (fabs(clear[i] - window[w / 2]) <= AGREE_MS)
            kept[kept_count++] = clear[i];
    }
    if (kept_count < FEWEST_KEPT) {
        release(shifted, groups, clear, kept);
        return 0;
    }
    qsort(kept, (size_t)kept_count, sizeof(double), cmp_double);
    const double mu = kept[kept_count / 2];

    // A current offset or shift that is not a finite number gives an offset
    // that is none either: that is no fix, not a choice to propose.
    const double offset = (song->current_offset - shift_ms / 1000.0) - mu / 1000.0;
    if (!isfinite(offset)) {
        release(shifted, groups, clear, kept);
        return 0;
    }
    out->kept_count = kept_count;
    out->offset = offset;
    out->shift_ms = (song->current_offset - out->offset) * 1000.0;

    // The spread counts every clear offset, also those the median left out.
    for (int i = 0; i < m; i++)
        clear[i] -= mu;
    qsort(clear, (size_t)m, sizeof(double), cmp_double);
    int low = (int)(0.1 * m), high = (int)(0.9 * m);
    if (low >= m)
        low = m - 1;
    if (high >= m)
        high = m - 1;
    out->spread_low_ms = clear[low];
    out->spread_high_ms = clear[high];

    release(shifted, groups, clear, kept);
    return 1;
}

int settled_fix_near(const sp_song *song, const double *beats, int count,
                     double shift_ms, choice *out)
{
    if (!fix_near(song, beats, count, shift_ms, out, NULL, NULL))
        return 0;
    if (fabs(out->shift_ms - shift_ms) < SETTLE_MS)
        return 1;
    choice again;
    if (fix_near(song, beats, count, out->shift_ms, &again, NULL, NULL)) {
        out->offset = again.offset;
        out->shift_ms = again.shift_ms;
        out->spread_low_ms = again.spread_low_ms;
        out->spread_high_ms = again.spread_high_ms;
        out->kept_count = again.kept_count;
    }
    return 1;
}
