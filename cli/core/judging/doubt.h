// Why a measurement should not be written without --force: the kind of
// doubt and the figures behind it, judged once; its words come from here.
#pragma once
#include <string>

#include "diagnoses/drift.h"
#include "formats/chart_file.h"
#include "judging/heard.h"

// An answer found on the beat's subdivision: the attacks fall on every
// line of a grid through the beat, the beat's own place is the line whose
// attacks are the strongest.
struct subdivision_reading {
    bool used = false;
    int parts = 0;               // lines of the grid per beat: 2, 3 or 4
    double standing_out = 0;     // the chosen line's attacks against the next strongest's (1: equal)
    double agreement = 0;        // share of the 8-beat sections whose strongest line it is
};

enum class doubt_kind {
    none,        // trustworthy
    weak,        // the best choice is weaker than the threshold
    ambiguous,   // a second choice is nearly as strong
    wide_spread, // the song's sections disagree by more than the threshold
    off_beats,   // the attacks half a beat after the chart's beats are clearly stronger
    on_subdivision, // measured on the beat's subdivision: the beats barely stand out
};

struct doubt_about_result {
    doubt_kind kind = doubt_kind::none;
    double value = 0;            // weak: the best strength; wide_spread: the spread (ms);
                                 // ambiguous: choice 2's strength per cent of choice 1's
    double limit = 0;            // weak: the least strength; wide_spread: the widest spread (ms)
    double best_shift_ms = 0;    // ambiguous: choice 1's shift
    double rival_shift_ms = 0;   // ambiguous: choice 2's shift
    drift_diagnosis pattern;     // weak, wide_spread: how the stretches disagree (none: unknown)
    std::string offset_text;     // off_beats: the #OFFSET that puts the beats on those attacks
    chart_format format = chart_format::stepmania_sm; // off_beats: whose words say it
    subdivision_reading subdivision{}; // on_subdivision
};

// "weak: the best choice has strength 0.31, below 0.50; the attacks drift
// by +5.1 ms per minute", or "" for none.
std::string doubt_text(const doubt_about_result &d);

// Why a measurement failed, in words: "attacks on every sixteenth, none
// standing out: ...", the chart's offset named in its format's words.
std::string failure_text(const failure_about_result &f, chart_format format);

// "sixteenth", "third of a beat", "half beat".
std::string subdivision_name(int parts);
