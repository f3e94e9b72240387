// A guitar song's notes.chart (Clone Hero, YARG, Moonscraper): text in
// "[Section]" blocks between braces, of "key = value" lines. [Song] gives
// `Resolution` (ticks per beat) and `Offset` (seconds: the audio starts this
// much sooner, so the notes come that much later in it); [SyncTrack] the
// tempo ("tick = B 120000", a thousandth of a BPM) and the time signatures
// ("tick = TS 7 3", 7/8); the instruments' sections place their notes at
// ticks.
#pragma once
#include <string>
#include <vector>

#include "timing/timing.h"

// The timing of a guitar song's notes file in beats, as notes.chart and
// notes.mid both give it.
struct tick_timing {
    std::vector<timing_entry> bpms;   // from beat 0 on, in order, each above 0
    std::vector<timing_entry> meters; // beats per measure from each beat on, in order
    double last_event_beat = -1;      // the last note or event of any track, -1: none
    double last_note_beat = -1;       // the last note of an instrument, -1: none
    double audio_sooner_s = 0;        // notes.chart's Offset
    std::string offset_written;       // ... as written, "" when it has none
    std::string title;                // notes.chart's Name, "" when none
    std::string error;                // why the timing cannot be read
};

// Reads the bytes of a notes.chart.
tick_timing read_guitar_chart(const std::string &bytes);

// The end of the measure that holds `beat`, as the time signatures cut the
// beats into measures.
double measure_end_after(const tick_timing &t, double beat);
