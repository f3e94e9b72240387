// Why a measurement should not be written without --force: the kind of
// doubt and the figures behind it, judged once; its words come from here.
#pragma once
#include <string>

#include "diagnoses/drift.h"
#include "formats/chart_file.h"

enum class doubt_kind {
    none,        // trustworthy
    weak,        // the best choice is weaker than the threshold
    ambiguous,   // a second choice is nearly as strong
    wide_spread, // the song's sections disagree by more than the threshold
    off_beats,   // the attacks half a beat after the chart's beats are clearly stronger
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
};

// "weak: the best choice has strength 0.31, below 0.50; the attacks drift
// by +5.1 ms per minute", or "" for none.
std::string doubt_text(const doubt_about_result &d);
