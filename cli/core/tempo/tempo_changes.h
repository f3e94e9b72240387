// A song whose tempo steps from one value to another: where it holds each
// tempo (a local tempo read in windows of the onset curve, cut where it
// moves), and how the stretches, once each is fitted by measuring it, join
// into one tempo map whose changes fall on beats. Pure: the measuring is the
// host's (host/tempo/find_tempo_changes.h).
#pragma once
#include <vector>

#include "tempo/tempo.h"
#include "timing/timing.h"

// The window the local tempo is read in, and how far apart the windows are.
constexpr double LOCAL_TEMPO_WINDOW_S = 8;
constexpr double LOCAL_TEMPO_HOP_S = 0.5;
// Fewest beats a stretch of constant tempo must hold to be measured on its
// own (four groups of eight beats, as the library reads them).
constexpr int MIN_STRETCH_BEATS = 32;

// The tempo of the window of LOCAL_TEMPO_WINDOW_S around `time_s`.
struct local_tempo {
    double time_s = 0;
    double bpm = 0;
};

// The tempo of each window, one every LOCAL_TEMPO_HOP_S: the period at which
// the window's attacks repeat most, taken within one octave around
// `reference_bpm` (from it / sqrt 2 to it * sqrt 2), so that every window
// counts the beat alike: a change by more than that reads as a change of
// octave. Empty when the curve is shorter than two windows.
std::vector<local_tempo> local_tempos(const onset_curve &c, double reference_bpm);
// The same around each of several references, one track each: every
// window's repetitions are weighed once for all of them.
std::vector<std::vector<local_tempo>> local_tempos(const onset_curve &c,
                                                   const std::vector<double> &reference_bpms);

// A stretch where the local tempo holds: the windows from `core_from_s` to
// `core_to_s` all read `bpm` (within LOCAL_TEMPO_TOLERANCE); between two
// stretches lies the change.
struct rough_stretch {
    double core_from_s = 0, core_to_s = 0;
    double bpm = 0; // the median of its windows
};

// Windows within this share of each other's tempo read one tempo.
constexpr double LOCAL_TEMPO_TOLERANCE = 0.012;

// Why the local tempos were not cut into stretches of constant tempo.
enum class split_doubt {
    none,    // two or more stretches
    one,     // every window reads one tempo: there is no step to cut at
    wanders, // the windows that hold a tempo for long cover too little of the song: no steps, a tempo that moves
};

struct tempo_split {
    split_doubt doubt = split_doubt::none;
    std::vector<rough_stretch> stretches;
    double covered = 0; // the share of windows inside a stretch, 0 .. 1
};

// Cuts the local tempos where they step: runs of windows that agree, each
// at least half of MIN_STRETCH_BEATS long at its tempo (shorter ones are
// the changes themselves, noise, or a tempo that moves), neighbours at one tempo joined, and none trending
// up or down inside (a drift). The runs must cover at least 60 % of the
// windows; otherwise the tempo wanders.
tempo_split split_by_tempo(const std::vector<local_tempo> &track);

// Of the splits of one song's local tempos, each read around another
// reference, the one to map (its index): the first that covers the most of
// the song (another must cover 0.05 more to be taken). When it is cut into
// stretches, every split that is cut too and covers about as much may take
// its place: the one whose neighbouring stretches step least, as a reference
// in another octave may read one stretch at a third of its tempo and the
// next at half; of those that step alike, the one whose stretches read
// nearest the middle of the tempos charts use, so that each stretch's own
// tempo is within an octave of its reading. 0 when there is none.
size_t choose_split(const std::vector<tempo_split> &splits);

// One stretch's tempo fitted in each octave tried (its reading, twice,
// half), and the one the rule that picks one tempo picks (-1: none fits).
struct stretch_octaves {
    std::vector<fitted_tempo> tempos;
    int pick = -1;
};

// Each stretch's octave is picked on its own, so neighbours may be read
// about twice or half apart (one felt under the charts' range and lifted,
// the next not). Such a pair is suspect: when either can be read in the
// other's octave, both are taken in one, the octave their attacks together
// pick (the mean of their saliences, by the rule that picks one tempo), or
// the one that keeps both within the charts' range when the other does not.
// A pair neither of which fits in the other's octave keeps its picks: the
// attacks say so. Changes the picks in place.
void pick_one_octave(std::vector<stretch_octaves> &stretches);

// One stretch's grid, fitted by measuring it: a beat of it, its BPM, and
// the music it was fitted on.
struct stretch_grid {
    double grid_s = 0;
    double bpm = 0;
    double from_s = 0, to_s = 0;
};

// Why the fitted stretches do not join into one map.
enum class join_doubt {
    none,
    apart,  // no beat of one stretch meets a beat of the next: the change is not on a beat
    too_short, // a stretch holds fewer than MIN_STRETCH_BEATS beats
};

// The stretches joined: each change on a beat the two grids share (a beat
// of the earlier grid within JOIN_TOLERANCE_S of one of the later, between
// where each was fitted), counted in beats from beat 0, the first beat at
// or before `first_attack_s` (as for one tempo). Tempos in a simple ratio
// (120 and 150: every fifth beat of one is every fourth of the other) share
// beats every few; of those, the change is where the attacks (`read`, the
// onset curve) are strongest on the beats the map puts between the two
// stretches.
struct joined_map {
    join_doubt doubt = join_doubt::none;
    int at = -1;              // the stretch whose start failed to join (its index), or was too short
    double mismatch_ms = 0;   // at that change: how far the two grids' nearest beats are apart
    double first_beat_s = 0;
    std::vector<timing_entry> bpms; // first at beat 0; beats whole, BPMs to three decimals
    std::vector<double> change_s;   // the music time of each entry's first beat
};

// Grids of neighbouring stretches meet on a beat when their beats there are
// within this.
constexpr double JOIN_TOLERANCE_S = 0.010;

joined_map join_stretches(const std::vector<stretch_grid> &grids, const curve_reader &read,
                          double first_attack_s, double duration_s);

// The timing a chart holds for the map: #OFFSET minus the first beat, its BPMs.
timing timing_of(const std::vector<timing_entry> &bpms, double first_beat_s);

// The beat after the last one heard in `duration_s` of music.
double last_beat_within(const timing &t, double duration_s);

// Why a song that holds no one tempo got no tempo map either.
enum class map_doubt {
    none,       // the map holds
    one,        // every window reads one tempo: no step to split at
    wanders,    // no stretches of constant tempo: the tempo moves (rubato, a drift, a live take)
    apart,      // two stretches' beats never meet: the change is not on a beat
    too_short,  // a stretch holds fewer than MIN_STRETCH_BEATS beats
    unmeasured, // the library found no attacks to measure a stretch by
    moves,      // a stretch whose windows read one tempo fits no grid when measured: the tempo moves inside it
    wide,       // on the whole song the map's sections spread more than --max-spread
    disagree,   // one stretch's attacks sit apart from the others'
    inside,     // inside a stretch the sections jump or scatter
};

// The tempo map of a song whose tempo steps, measured.
struct tempo_map {
    bool tried = false;     // no one tempo held, so the song was split
    bool accepted = false;  // measured on the whole song, the map holds
    map_doubt doubt = map_doubt::none;
    std::vector<timing_entry> bpms;   // as found, even when not accepted
    std::vector<double> change_s;     // the music time of each entry's beat
    std::vector<double> precision;    // each stretch's BPM, good to this
    double first_beat_s = 0;
    double spread_ms = 0;   // the whole song measured on the map (90th - 10th)
    double strength = 0;
    int stretch = -1;       // the stretch the doubt is about (its index) ...
    double at_s = 0;        // ... and the music time it starts
    double apart_ms = 0;    // apart: the grids' nearest beats; disagree: its attacks against the others'
    int windows = 0;        // local tempos read ...
    double covered = 0;     // ... and the share of them inside a stretch of constant tempo
};
