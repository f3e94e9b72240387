/*
 * The choices: the ranked offsets a measurement proposes, made from the
 * candidate peaks of the smoothed mean profile and the offset fix.
 */
#ifndef SYNCPROBE_CHOICES_H
#define SYNCPROBE_CHOICES_H

#include "song.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One candidate lag of the smoothed mean profile. */
typedef struct peak {
    double lag_ms; /* whole ms, -97 .. 97 */
    double height; /* smoothed profile there minus its median, > 0 */
} peak;

/* qsort comparison of choices, strongest first. */
int cmp_choice(const void *a, const void *b);

/* Height of the smoothed profile `smoothed` (PROFILE_LAGS values) above
 * `median` at a shift in ms; 0 or more. */
double height_at(const double *smoothed, double median, double shift_ms);

/* The choices from the smoothed profile, its median and the sorted peaks,
 * stored in the song. 0 when a choice was stored, -1 with the song's error
 * set otherwise. */
int make_choices(sp_song *song, const double *beats, int count,
                 const double *smoothed, double median, const peak *peaks,
                 int peak_count);

#ifdef __cplusplus
}
#endif

#endif /* SYNCPROBE_CHOICES_H */
