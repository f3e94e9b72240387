// A song that holds no one tempo, split where its tempo steps: the local
// tempo read in windows of the library's onset curve gives the stretches,
// each is fitted by measuring it (as one tempo is), the stretches are
// joined on the beat their grids share, and the map is checked by measuring
// the whole song on it.
#pragma once
#include <syncprobe.h>

#include "tempo/find_tempo.h"
#include "tempo/tempo_result.h"

// For a tempo found but not steady: fills `t.changes`, and when the map
// holds (the whole song on it spreads within `max_spread_ms`, every
// stretch's attacks within half that of the others', and no stretch jumps or
// scatters inside) makes it the answer: `t`'s BPM, first beat, offset,
// spread and strength become the map's. Does nothing for a steady tempo or
// none. The stretches' tempos are judged on `body`, the song's kicks and
// snares (see body_band). Replaces the song's measurement.
void find_tempo_changes(sp_song *song, tempo_result &t, const band_energy &body,
                        double max_spread_ms);
// ... making the band first, when it is needed.
void find_tempo_changes(sp_song *song, tempo_result &t, double max_spread_ms);
