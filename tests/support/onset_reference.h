// The straightforward onset curve: one 256-point transform at a time, with
// hypot and log1p per bin. The library's fast curve is checked against it.
#pragma once
#include "song.h"

// Computes the song's onset curve the straightforward way and stores it in
// the song exactly as sharp_onsets does (the song must not hold one yet);
// 1 on success, 0 when the onsets array cannot be allocated.
int reference_sharp_onsets(sp_song *song);

// The same with the transform's parts kept in double between its stages
// instead of rounded to float after each: the same transform with less
// rounding. The float stages alone move quiet curve values by up to a few
// 1e-4 relative, more than the fast curve may differ from this one.
int reference_sharp_onsets_unrounded(sp_song *song);

// Replaces the song's onset curve with the straightforward one.
void swap_in_reference_onsets(sp_song *song);
