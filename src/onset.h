/*
 * The onset curve: computed into the song once its samples are decoded, and
 * read at any time by the measurement.
 */
#ifndef SYNCPROBE_ONSET_H
#define SYNCPROBE_ONSET_H

#include "song.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Computes the song's onset curve; 1 on success, 0 when out of memory. */
int sharp_onsets(sp_song *song);

/* sharp_onsets with the vector code of a given level: 0 plain x86-64 (or
 * any other processor), 1 AVX2, 2 AVX-512; a level the processor lacks must
 * not be asked for. onset_best_level tells the highest one it offers. The
 * results are the same at every level. */
int sharp_onsets_at_level(sp_song *song, int level);
int onset_best_level(void);

/* The onset curve at time t (s), linearly interpolated; 0 outside it. */
double at(const sp_song *song, double t);

#ifdef __cplusplus
}
#endif

#endif /* SYNCPROBE_ONSET_H */
