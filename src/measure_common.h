/*
 * What every step of the measurement shares: the rule that decides which
 * beat times are measured, and the ascending comparison of doubles that
 * their sorts use. It sits below the offset fix, the choices and sp_measure,
 * so that their calls run one way.
 */
#ifndef SYNCPROBE_MEASURE_COMMON_H
#define SYNCPROBE_MEASURE_COMMON_H

#include "song.h"

#ifdef __cplusplus
extern "C" {
#endif

/* qsort comparison of doubles, ascending. */
int cmp_double(const void *a, const void *b);

/* Beat acceptance: each time moved by shift_ms; a time past the song's end
 * ends the list, a negative or NaN one is skipped. Writes the accepted times
 * to `out` (room for `count`) and returns their number. */
int accept_beats(const sp_song *song, const double *beats, int count,
                 double shift_ms, double *out);

#ifdef __cplusplus
}
#endif

#endif /* SYNCPROBE_MEASURE_COMMON_H */
