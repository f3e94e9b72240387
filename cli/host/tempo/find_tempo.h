// Finding a music file's tempo and its first beat: the periods of the
// library's onset curve give candidates, and each is fitted by measuring
// its beats with the library, stretch by stretch, until they agree.
#pragma once
#include <syncprobe.h>

#include <vector>

#include "tempo/tempo_result.h"

// The energy of a band of a song's samples as running totals a millisecond
// apart: total[k] holds the first k ms.
struct band_energy {
    std::vector<double> total;
};

// The bands the tempo is judged on: the kicks (below 150 Hz), the kicks and
// snares (`body`: below 1 kHz, where hi-hats hardly reach) and the snares
// and hats (above 1 kHz). One pass over the samples makes all three; a song
// whose tempo and tempo changes are both sought makes them once.
struct song_bands {
    band_energy kicks, body, high;
};
song_bands bands_of(const sp_song *song);

// The tempo of a decoded song, judged on its `bands`. Each candidate's grid
// is measured until its stretches agree within `max_spread_ms` (or it is
// dropped). Replaces the song's measurement.
tempo_result find_tempo(sp_song *song, const song_bands &bands, double max_spread_ms);
// ... making the bands first.
tempo_result find_tempo(sp_song *song, double max_spread_ms);

// The kicks and snares of a song: its samples below 1 kHz, where hi-hats
// hardly reach.
band_energy body_band(const sp_song *song);

// The mean kick and snare attack on the beats of a grid (through `grid_s`,
// every `period_s`) from `from_s` to `to_s`: how strongly its beats carry
// the song there, as tempos are picked by.
double salience_between(const band_energy &body, double grid_s, double period_s, double from_s,
                        double to_s);
