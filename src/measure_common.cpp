// What every step of the measurement shares: the beat acceptance rule and
// the ascending comparison of doubles.
#include <math.h>

#include "measure_common.h"

int cmp_double(const void *a, const void *b)
{
    const double x = *static_cast<const double *>(a);
    const double y = *static_cast<const double *>(b);
    if (x < y)
        return -1;
    if (x > y)
        return 1;
    return 0;
}

int accept_beats(const sp_song *song, const double *beats, int count,
                 double shift_ms, double *out)
{
    const double d = shift_ms / 1000.0;
    const double duration = (double)song->sample_count / (double)song->sample_rate;
    int n = 0;
    for (int i = 0; i < count; i++) {
        const double t = beats[i] + d;
        if (t > duration)
            break;
        if (t < 0.0 || isnan(t))
            continue;
        out[n++] = t;
    }
    return n;
}
