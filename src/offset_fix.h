/*
 * The offset fix: a candidate shift tested against groups of eight beats all
 * through the song. The choices are built from it.
 */
#ifndef SYNCPROBE_OFFSET_FIX_H
#define SYNCPROBE_OFFSET_FIX_H

#include "song.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Local offsets of the groups of eight beats; returns the group count. */
int local_offsets(const sp_song *song, const double *beats, int count,
                  local_offset *out);

/* The offset fix at a shift (ms); 1 when a fix was found. `list`/`list_count`
 * may be null; when given they receive the local offsets. */
int fix_near(const sp_song *song, const double *beats, int count,
             double shift_ms, choice *out, local_offset *list,
             int *list_count);

/* fix_near, repeated once where it landed when that moved 2 ms or more. */
int settled_fix_near(const sp_song *song, const double *beats, int count,
                     double shift_ms, choice *out);

#ifdef __cplusplus
}
#endif

#endif /* SYNCPROBE_OFFSET_FIX_H */
