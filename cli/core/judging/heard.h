// What was heard around the chart's beats, read from the music's onset curve
// by the host (the library's own curve), and what it shows: whether there are
// attacks at all, whether they fall on every subdivision of the beat with no
// beat standing out, whether they gather far from the beats or nowhere
// steady. Judged once, here; the words for it are doubt.h's.
#pragma once
#include <string>
#include <vector>

#include "diagnoses/drift.h"

// Lags of the profile around each beat: index k stands for k - 100 ms, as
// in the library's map.
constexpr int HEARD_LAGS = 201;
// Points of the profile through one beat: index i stands for i / 48 of the
// way from a beat to the next (sixteenths and triplets fall on points).
constexpr int CYCLE_POINTS = 48;

struct heard_profile {
    int beats = 0;               // beats read
    std::vector<double> lags;    // mean onset strength at each lag around the beats
    std::vector<double> cycle;   // mean onset strength at each point through the beat
    double onset_median = 0;     // the onset curve over the beats' span: its median
    double onset_high = 0;       // ... and its 95th percentile
    double beat_ms = 0;          // the beat's length when the chart has one BPM, 0 otherwise
};

// The strongest grid of equal fractions of the beat that holds the attacks.
struct beat_grid {
    int parts = 0;               // 1: the beat alone; 2, 3, 4: halves, triplets, sixteenths; 0: none
    int phase = 0;               // the cycle point of the grid's first line (0 .. CYCLE_POINTS/parts - 1)
    std::vector<double> heights; // the attacks on each line of the grid, from the beat on
    double contrast = 0;         // the grid lines' mean against the cycle's median (1: nothing)
    double standing_out = 0;     // the strongest line against the next strongest (1: equal)
};

// The grid of the cycle: the finest one every line of which carries
// attacks nearly as strong as the strongest (parts 0 when the cycle shows
// no attacks gathering anywhere).
beat_grid strongest_grid(const std::vector<double> &cycle);

// What a failed measurement saw, judged once.
enum class failure_kind {
    too_little_audio,   // the file stops decoding well before its promised length
    too_few_beats,      // too few of the chart's beats fall inside the music
    silent,             // nothing in the music reaches -60 dB
    no_attacks,         // sound, but no sharp attacks in it (a pad, a drone, noise)
    every_subdivision,  // attacks on every subdivision of the beat, none standing out clearly
    far_from_beats,     // the attacks gather in the beat, but beyond the lags measured
    sections_disagree,  // the stretches show a drift, a jump or scatter
    faint,              // the attacks gather near the beats, too faintly to measure
    nowhere_steady,     // attacks, but at no steady place in the chart's beat
};

// The facts a failure is judged on.
struct failure_evidence {
    int beats = 0;               // beats handed to the measurement
    double decoded_s = 0;        // audio decoded
    double expected_s = 0;       // audio the file promises (NaN: unknown)
    double loudest = 1;          // the largest sample, full scale 1
    std::string pattern;         // the stretches' diagnosis as a sentence, "" when none
    heard_profile heard;         // what was heard around the beats (empty: not read)
};

struct failure_about_result {
    failure_kind kind = failure_kind::nowhere_steady;
    int beats = 0;               // too_few_beats
    double decoded_s = 0;        // too_little_audio
    double expected_s = 0;
    int parts = 0;               // every_subdivision: the grid's lines per beat
    double standing_out = 0;     // every_subdivision: the strongest line against the next
    double far_ms = 0;           // far_from_beats: where the attacks gather after the beats
    double contrast = 0;         // faint: the beat's attacks against the cycle's median
    std::string pattern;         // sections_disagree
};

// Below this (-60 dB of full scale) the music holds no attack worth the name.
constexpr double SILENT_LEVEL = 0.001;
// Below this, no line of a grid stands out from the next strongest: the
// attacks fall on every one alike.
constexpr double ALIKE = 1.15;
// The fewest beats the measurement can go by.
constexpr int FEWEST_BEATS = 16;

failure_about_result judge_failure(const failure_evidence &e);
