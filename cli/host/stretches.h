// Measuring a song stretch by stretch through the library, to find out how
// its sections disagree (drift.h says what the shifts mean), and checking a
// suggested BPM by measuring the whole song again with it.
#pragma once
#include <syncprobe.h>

#include "diagnoses/drift.h"
#include "timing/timing.h"

// Beats per stretch of constant BPM below which it is not examined: eight
// groups of eight beats.
const int MIN_EXAMINED_BEATS = 64;

// Measures each stretch of constant BPM of the chart (`t`, up to beat
// `last_beat`, inside `duration` seconds of music) in pieces, diagnoses each,
// and for a drift checks the BPM that would cancel it: the sections must
// then agree within `max_spread_ms`. `whole_shift_ms` is the whole song's
// strongest choice: in each piece the choice nearest to it counts. Each
// sp_measure replaces the song's measurement: the caller takes what it
// needs of the whole song's first and measures it again afterwards.
stretch_report examine_stretches(sp_song *song, const timing &t, double last_beat,
                                 double duration, double whole_shift_ms, double max_spread_ms);

// The shifts of `beats` (a walk of one BPM, at least MIN_EXAMINED_BEATS),
// measured in pieces as examine_stretches measures each stretch.
std::vector<stretch_shift> measure_pieces(sp_song *song, const std::vector<heard_beat> &beats,
                                          double current_offset, double whole_shift_ms);
