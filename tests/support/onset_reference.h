// The straightforward onset curve: one 256-point transform at a time, with
// hypot and log1p per bin. The library's fast curve is checked against it.
#pragma once
#include "song.h"

// Computes the song's onset curve the straightforward way and stores it in
// the song exactly as sharp_onsets does (the song must not hold one yet);
// 1 on success, 0 when the onsets array cannot be allocated.
int reference_sharp_onsets(sp_song *song);

// Replaces the song's onset curve with the straightforward one.
void swap_in_reference_onsets(sp_song *song);
