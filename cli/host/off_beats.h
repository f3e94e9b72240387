// Whether a chart's beats sit on the off-beats: the attacks half a beat
// away compared, by one measurement, with those on the beats.
#pragma once
#include <syncprobe.h>

#include "judging/result.h"
#include "timing/timing.h"

// Measures the points on the chart's beats (moved by `shift_ms`, where the
// attacks were found) together with the points half a beat later, set apart
// by a few milliseconds so that the two sets show as two lags of one
// profile: the library's own heights then compare them. Only for a chart
// with one BPM, slow enough (below 250) that the two sets do not reach into
// each other's lags. Replaces the song's measurement.
off_beat_check check_off_beats(sp_song *song, const timing &t, double duration, double shift_ms);
