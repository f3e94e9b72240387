// What finding the tempo of a music file gave: the record the reports print
// and --new-chart writes from.
#pragma once
#include <string>
#include <vector>

#include "diagnoses/drift.h"
#include "tempo/tempo.h"
#include "tempo/tempo_changes.h"

// A tempo related to the chosen one.
struct tempo_alternative {
    double bpm = 0;
    tempo_relation relation = tempo_relation::twice;
    double strength = 0; // its beats' attacks against the chosen tempo's (1: as strong)
    bool fits = false;   // its sections agree too: a real choice, not only a number
};

// A tempo three against two from the one picked that casts doubt on it
// (doubts_pick): its beats carry more kicks and snares, and the picked
// tempo's beats do not carry the song as its beats do, but it does not fit.
struct tempo_pick_doubt {
    bool doubtful = false;
    tempo_relation relation = tempo_relation::three_halves;
    double bpm = 0;
    double strength = 0;       // its beats' kick and snare attack against the picked tempo's
    double carrying = 0;       // the share of the picked tempo's beats with an attack like its beats'
    misfit why = misfit::none; // why it does not fit, and what that was measured as:
    double on_attacks = 0;     // the share of its beats that carry an attack
    double spread_ms = 0;      // its 8-beat sections' spread
    drift_diagnosis stretches; // how its stretches disagree
};

// Why no steady tempo was found.
enum class tempo_doubt {
    none,          // steady: one tempo holds the whole song
    no_period,     // the attacks do not repeat at any tempo from 40 to 300 BPM
    no_fit,        // periods were found, but no grid at them fits the attacks
    jump,          // the sections jump at one place: the tempo changes there
    scatter,       // the sections disagree without a pattern: no steady tempo
    wide,          // the best grid still leaves the sections apart by more than --max-spread
    edge,          // the grid holds but for a run of beats at one end, where the tempo changes
};

struct tempo_result {
    bool found = false;          // a tempo was fitted (steady or not)
    double bpm = 0;              // three decimals
    double bpm_precision = 0;    // how far off it may be, from the fit of the sections
    double first_beat_s = 0;     // beat 0: the first beat at or before the first clear attack
    double offset = 0;           // the #OFFSET that puts beat 0 there (minus first_beat_s)
    // The numbers a chart started from this tempo holds, as its #BPMS and
    // #OFFSET are written (chart_bpm_of, chart_offset_of): what it is measured on.
    double chart_bpm = 0;
    double chart_offset = 0;
    double first_attack_s = -1;  // the music's first clear attack
    half_beat_choice half_beat;  // whether beat 0 may be half a beat off, and why
    tempo_pick_doubt pick_doubt; // whether the tempo may be x2/3 or x3/2 of the song's, and why
    double strength = 0;         // the library's strength of the grid, 0 .. 1
    double spread_ms = 0;        // the library's spread of the sections on it (90th - 10th)
    tempo_rule rule = tempo_rule::only;
    std::vector<tempo_alternative> alternatives;
    downbeat_guess downbeat;     // which beat of the bar (counted from beat 0) looks like 1
    bool steady = false;
    tempo_doubt doubt = tempo_doubt::none;
    drift_diagnosis sections;    // the sections measured on the chosen grid
    tempo_edge edge;             // where the chosen grid stops holding at one end (doubt edge)
    // No one tempo held: the song split where its tempo steps. When the map
    // is accepted, bpm, first_beat_s, offset, spread_ms and strength above
    // are the map's (bpm its first stretch's).
    tempo_map changes;
};

// --new-chart: the simfile started from the tempo, or why it was not.
struct new_chart_result {
    std::string path;            // "" when none was asked for
    bool written = false;
    std::string error;           // why not (names no file: the report adds the path)
};
