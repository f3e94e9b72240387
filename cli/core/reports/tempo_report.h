// The tempo found for a music file in words: for the text report and
// --json, and the #BPMS and #OFFSET a new chart starts with.
#pragma once
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "tempo/tempo_result.h"
#include "timing/timing.h"

// "0.000=137.250": the #BPMS value of the tempo; for a tempo map, its
// changes too ("0.000=120.000,96.000=150.000").
std::string tempo_bpms_text(const tempo_result &t);

// Whether there is a map to start a chart with: one steady tempo, or a tempo
// map that holds.
bool tempo_known(const tempo_result &t);

// The timing a chart started from the tempo holds: #OFFSET and #BPMS as
// written (three decimals of BPM, the offset as its text says).
timing tempo_timing(const tempo_result &t);

// Why a song that holds no one tempo got no tempo map, "" when it got one
// or none was tried.
std::string tempo_map_doubt_words(const tempo_result &t);

// Why beat 0 may be half a beat off (the beats between carry nearly as
// many kicks and snares), "" when it is not in doubt.
std::string first_beat_doubt_words(const tempo_result &t);

// Why the tempo picked may be two thirds or three halves of the song's (a
// tempo three against two from it carries more kicks and snares on its
// beats, but does not fit), "" when it is not in doubt.
std::string pick_doubt_words(const tempo_result &t);

// The #OFFSET of beat 0, written as syncprobe writes a new offset ("-0.613",
// "-0.6128").
std::string tempo_offset_text(const tempo_result &t);

// Why the song has no steady tempo (or none at all), "" when it has one.
std::string tempo_doubt_words(const tempo_result &t);

// The music's tempo against a chart's #BPMS (--find-tempo): "the music is at
// 147.000 BPM; the chart says 140.000", or that they agree.
std::string tempo_against_chart(const tempo_result &t, const timing &chart);

// The lines of the text report; `chart`: the simfile's song timing, when
// the tempo was found for a simfile (null for a music file alone).
void print_tempo(std::ostream &out, const tempo_result &t, const timing *chart);

// What --new-chart did, as a line of the report.
std::string new_chart_words(const new_chart_result &n);

// The "tempo" object of --json.
nlohmann::json tempo_json(const tempo_result &t, const timing *chart);
