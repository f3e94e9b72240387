// What the music's onset curve holds around a chart's beats, read with the
// library's own curve (through its internal target, not copied): the
// profiles that judging reads when a measurement fails, the map the program
// draws where the library draws none, and a measurement on the beat's
// subdivision for songs whose attacks fall on every sixteenth.
#pragma once
#include <string>
#include <vector>

#include <syncprobe.h>

#include "heard_map.h"
#include "judging/heard.h"
#include "judging/result.h"

// The profiles around `beats` (s, increasing): over the lags and through
// the beat, and the onset curve's level over their span. `beat_ms` is the
// chart's one beat length (0: its BPM changes).
heard_profile hear_around(const sp_song *song, const std::vector<double> &beats, double beat_ms);

// Each beat's profile over the lags, scaled to a largest value of 1, as the
// library's map shows them.
heard_rows heard_rows_of(const sp_song *song, const std::vector<double> &beats);

// The beats measured on the grid of `parts` lines per beat that the cycle
// shows (a chart with one BPM, `beat_s` long): the grid's place to the
// millisecond from all its lines, then which line carries the strongest
// attacks, section by section. True with the choice (as the library would
// give it, against `current_offset`) and what it rests on when the grid's
// place is clear and most sections agree on the line.
bool measure_on_subdivision(const sp_song *song, const std::vector<double> &beats, double beat_s,
                            double current_offset, const beat_grid &grid, library_choice &choice,
                            subdivision_reading &reading);
