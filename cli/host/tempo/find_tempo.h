// Finding a music file's tempo and its first beat: the periods of the
// library's onset curve give candidates, and each is fitted by measuring
// its beats with the library, stretch by stretch, until they agree.
#pragma once
#include <syncprobe.h>

#include <vector>

#include "tempo/tempo_result.h"

// The tempo of a decoded song. Each candidate's grid is measured until its
// stretches agree within `max_spread_ms` (or it is dropped). Replaces the
// song's measurement.
tempo_result find_tempo(sp_song *song, double max_spread_ms);

// The energy of a band of a song's samples as running totals a millisecond
// apart: total[k] holds the first k ms.
struct band_energy {
    std::vector<double> total;
};

// The kicks and snares of a song: its samples below 1 kHz, where hi-hats
// hardly reach.
band_energy body_band(const sp_song *song);

// The mean kick and snare attack on the beats of a grid (through `grid_s`,
// every `period_s`) from `from_s` to `to_s`: how strongly its beats carry
// the song there, as tempos are picked by.
double salience_between(const band_energy &body, double grid_s, double period_s, double from_s,
                        double to_s);
