// What the tool found for each song: one record per layer, each written by
// that layer alone (measuring, judging, deciding, the pictures), gathered
// in the timing's result that the reports print.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "judging/bias.h"
#include "judging/decision.h"
#include "judging/doubt.h"
#include "diagnoses/drift.h"
#include "music/mp3_tag.h"
#include "formats/chart.h"
#include "listen/listening.h"
#include "tempo/tempo_result.h"

// When --apply trusts a measurement enough to write it. Shown in --help.
struct thresholds {
    double tolerance_ms = 3.0;  // shifts up to this are in sync: nothing to change
    double min_strength = 0.5;  // the strongest choice must reach this strength
    double rival = 0.9;         // a second choice this strong relative to the first: ambiguous
    double max_spread_ms = 15;  // 90th minus 10th percentile of the local offsets
};

// A choice as the library reads it: where the attacks gather against the
// chart's beats.
struct library_choice {
    double library_offset = 0;   // s: the #OFFSET that puts the attacks on the beats
    double library_shift_ms = 0; // how far the attacks sit after the beats
    double strength = 0;         // 0 .. 1
    double spread_low_ms = 0;    // 10th percentile of the local offsets around it
    double spread_high_ms = 0;   // 90th percentile (both as the library reads them)
};

// The same choice turned to the target: what the tool suggests and --apply
// writes.
struct choice_result : library_choice {
    double offset = 0;           // s: the #OFFSET this choice proposes for the target
    std::string offset_text;     // that value as it would be written in the file
    double shift_ms = 0;         // how far the attacks sit after the target's place
};

// The attacks half a beat after the chart's beats against those on them,
// as the library reads them.
struct off_beat_check {
    bool checked = false;        // both were measured together
    bool stronger = false;       // the attacks half a beat later are clearly stronger
    double library_offset = 0;   // s: the #OFFSET that puts the beats on them
};

// The same turned to the target, when the attacks half a beat later are
// stronger.
struct off_beat_move {
    double offset = 0;           // s: the #OFFSET that puts the beats on them
    std::string offset_text;     // as it would be written in the file
};

// A map's raster (its BMP bytes) as the cache of measurements keeps it:
// deflated, with its size and the hash of its bytes, so that a map drawn
// before is named without inflating the raster, which is inflated only
// where a map is drawn from it.
struct packed_raster {
    uint32_t size = 0;     // inflated; 0: no raster
    std::string hash;      // of the inflated bytes: XXH3, 128 bits, 32 hexadecimal digits
    std::string deflated;
};

// Measuring (host/measure): the music decoded and the library's reading.
struct measurement_result {
    double duration = 0;             // s
    int beat_count = 0;              // beats handed to the measurement
    double last_beat_time = -1;      // s: the last of them, -1: none
    bool measured = false;
    std::string error;               // why not measured (names the tag or file)
    std::string library_error;       // the library's own text when it failed
    bool mp3 = false;                // the music is an MP3: `timeline` holds its tag
    mp3_timeline timeline;
    double expected_duration = 0;    // s the file promises, NaN: unknown
    bool whole_song = false;         // the chart's notes end well before the music (measured to its end)
    double chart_end = 0;            // s: where the chart's last measure ends in the music, 0: open
    double notes_end = 0;            // s: where the chart's last measure holding a note ends, 0: none
    double notes_end_beat = 0;       // that measure's end in beats
    stretch_report stretches;        // the song measured stretch by stretch, when it disagrees
    off_beat_check off_beat;         // whether the beats may sit on the off-beats
    std::vector<library_choice> choices;
    failure_about_result failure;    // why not measured, judged from what was heard (with `error`)
    subdivision_reading subdivision; // the choice was found on the beat's subdivision
    std::vector<double> heard_lags;  // what was heard at each lag around the beats, when the
                                     // library found no choice (the map shows it beside the raster)
    int map_range = 0;               // ms: the map's vertical range
    std::string map_bmp;             // the library's map of the whole song, kept until it is drawn
    std::string map_raster;          // the same at the labelled map's size, when that differs
    packed_raster kept_bmp;          // those two as the cache gave them back (they are then
    packed_raster kept_raster;       // empty), until a map is drawn from them
    bool cached = false;             // the library's part came from the cache of an earlier run
};

// Judging (judge): the choices against the target, and how far to trust them.
struct judgement_result {
    std::vector<choice_result> choices; // the measurement's, in the same order
    off_beat_move off_beat;             // where the beats would go, when the off-beats are stronger
    doubt_about_result doubt;           // kind none: trustworthy
};

// The pictures (maps): the labelled map and where it went.
struct map_result {
    std::string png;                 // the labelled map, kept for the report page (none when
                                     // its file in the page's folder is there already)
    std::string key;                 // for a page with its maps beside it: a hash of all that
                                     // decides the labelled map's pixels, which names its file
    int width = 0, height = 0;       // the labelled map's size, known without drawing it
    std::string path;                // written map, if any
    std::string error;               // why no map was drawn or written
};

// One measurement: the song's timing, or a chart with timing of its own.
struct unit_result {
    timing_unit unit;                // what was measured, as the chart file gave it
    sync_target target;              // where the attacks should sit
    measurement_result measurement;
    judgement_result judgement;
    offset_decision decision;        // what --apply did (or would, in a dry run); none without it
    offset_decision preview;         // without --apply: what it would decide (for the report page)
    map_result map;
    std::string twin_note;           // the .sm beside an .ssc is out of step with it
    listen_result listen;            // --listen: the file with the ticks, or why not
};

struct song_result {
    std::string path;                // the simfile or the music file given
    std::vector<std::string> together; // the song's other difficulty files that share its music
                                     // and timing (.osu, .qua): measured with it, written alike
    bool simfile = true;
    std::string error;               // the file itself cannot be read
    std::string title;
    std::string title_translit;      // #TITLETRANSLIT, for where the title cannot be shown
    std::vector<unit_result> units;
    bool tempo_asked = false;        // a music file without a BPM: its tempo found from the audio
    tempo_result tempo;              // ... and the units measured on it
    new_chart_result new_chart;      // --new-chart: the simfile started from it
};
