// What the tool found for each song: the records that measuring fills in
// and that the reports print.
#pragma once
#include <string>
#include <vector>

#include "judging/bias.h"
#include "diagnoses/drift.h"
#include "music/mp3_tag.h"
#include "formats/chart.h"
#include "listen/listening.h"

// When --apply trusts a measurement enough to write it. Shown in --help.
struct thresholds {
    double tolerance_ms = 3.0;  // shifts up to this are in sync: nothing to change
    double min_strength = 0.5;  // the strongest choice must reach this strength
    double rival = 0.9;         // a second choice this strong relative to the first: ambiguous
    double max_spread_ms = 15;  // 90th minus 10th percentile of the local offsets
};

// A choice as the library reads it (attacks on the beats), and as judging
// turns it to the target: what the tool suggests and --apply writes.
struct choice_result {
    double offset = 0;          // s: the #OFFSET this choice proposes for the target
    std::string offset_text;    // that value as it would be written in the file
    double shift_ms = 0;        // how far the attacks sit after the target's place
    double library_offset = 0;  // the library's own reading: attacks on the beats
    double library_shift_ms = 0; // how far the attacks sit after the beats
    double strength = 0;        // 0 .. 1
    double spread_low_ms = 0;   // 10th percentile of the local offsets around it
    double spread_high_ms = 0;  // 90th percentile (both as the library reads them)
};

// The attacks half a beat after the chart's beats against those on them.
struct off_beat_check {
    bool checked = false;        // both were measured together
    bool stronger = false;       // the attacks half a beat later are clearly stronger
    double library_offset = 0;   // s: the #OFFSET that puts the beats on them
    double offset = 0;           // the same for the target (judging fills it in)
    std::string offset_text;     // as it would be written in the file
};

enum class apply_state {
    none,        // --apply not asked for
    unchanged,   // in sync within the tolerance: nothing written
    would_apply, // --dry-run: what would be written
    applied,     // written
    refused,     // the measurement is not trustworthy enough (or cannot be written)
};

// One measurement: the song's timing, or a chart with timing of its own.
struct unit_result {
    timing_unit unit;                // what was measured, as the chart file gave it
    double duration = 0;             // s
    int beat_count = 0;              // beats handed to the measurement
    double last_beat_time = -1;      // s: the last of them, -1: none
    bool measured = false;
    std::string error;               // why not measured (names the tag or file)
    std::string library_error;       // the library's own text when it failed
    sync_target target;              // where the attacks should sit
    bool mp3 = false;                // the music is an MP3: `timeline` holds its tag
    mp3_timeline timeline;
    double expected_duration = 0;    // s the file promises, NaN: unknown
    bool whole_song = false;         // the chart's notes end well before the music (measured to its end)
    double chart_end = 0;            // s: where the chart's last measure ends in the music, 0: open
    double notes_end = 0;            // s: where the chart's last measure holding a note ends, 0: none
    double notes_end_beat = 0;       // that measure's end in beats
    stretch_report stretches;        // the song measured stretch by stretch, when it disagrees
    off_beat_check off_beat;         // whether the beats may sit on the off-beats
    std::vector<choice_result> choices;
    int map_range = 0;               // ms: the map's vertical range
    std::string map_bmp;             // the library's map, kept until it is written
    std::string map_raster;          // the same at the labelled map's size, when that differs
    std::string map_png;             // the labelled map, kept for the report page
    std::string map_path;            // written map, if any
    std::string map_error;
    std::string doubt;               // why the result is not trustworthy, "" when it is
    apply_state apply = apply_state::none;
    std::string apply_note;          // reason for a refusal, or what was written
    std::string backup;              // backup file made by --apply
    std::string new_offset;          // the #OFFSET text --apply writes (or would)
    std::string twin_note;           // the .sm beside an .ssc is out of step with it
    listen_result listen;            // --listen: the file with the ticks, or why not
};

struct song_result {
    std::string path;                // the simfile or the music file given
    bool simfile = true;
    std::string error;               // the file itself cannot be read
    std::string title;
    std::string title_translit;      // #TITLETRANSLIT, for where the title cannot be shown
    std::vector<unit_result> units;
};
