// Finding a music file's tempo and its first beat: the periods of the
// library's onset curve give candidates, and each is fitted by measuring
// its beats with the library, stretch by stretch, until they agree.
#pragma once
#include <syncprobe.h>

#include "tempo/tempo_result.h"

// The tempo of a decoded song. Each candidate's grid is measured until its
// stretches agree within `max_spread_ms` (or it is dropped). Replaces the
// song's measurement.
tempo_result find_tempo(sp_song *song, double max_spread_ms);
