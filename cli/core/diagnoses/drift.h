// How a song's sections disagree, from the shifts measured stretch by
// stretch: a steady drift (the BPM is slightly off), a jump (a tempo change
// or a missing stop), or scatter without a pattern (a live recording).
#pragma once
#include <string>
#include <vector>

// One stretch of the song measured on its own.
struct stretch_shift {
    double start_s = 0, end_s = 0;    // music time the stretch covers
    double first_beat = 0;            // its first beat, as the chart counts
    double shift_ms = 0;              // where its attacks sit after its beats
    double strength = 0;              // of that choice, 0 .. 1
    bool measured = false;            // false: the library found nothing there
};

enum class drift_kind {
    none,     // the stretches agree, or too few to say
    drift,    // the shift grows steadily with time
    jump,     // the shift steps from one level to another at one place
    scatter,  // the stretches disagree without a pattern
};

struct drift_diagnosis {
    drift_kind kind = drift_kind::none;
    int stretches = 0;              // measured stretches the fit used
    double slope_ms_per_min = 0;    // drift: change of the shift per minute of music
    double jump_ms = 0;             // jump: the later level minus the earlier one
    double jump_at_s = 0;           // jump: the music time of the first later stretch
    double jump_beat = 0;           // ... and its first beat
    double slope_error_ms_per_min = 0; // drift: standard error of the slope
    double residual_ms = 0;         // rms of the stretches around the pattern found
    double scatter_ms = 0;          // rms of the stretches around their mean
};

// One stretch of constant BPM examined on its own, and what it shows.
struct segment_diagnosis {
    double first_beat = 0;          // where the stretch of constant BPM begins
    double last_beat = 0;           // and ends (exclusive)
    double bpm = 0;                 // the chart's BPM there
    std::vector<stretch_shift> stretches;
    drift_diagnosis diagnosis;
    double suggested_bpm = 0;       // drift: the BPM that cancels it (three decimals), 0: none
    double bpm_precision = 0;       // how far off that BPM may be
    bool bpm_checked = false;       // measured again with it
    bool bpm_agrees = false;        // ... and the sections then agreed
    double checked_spread_ms = 0;   // the spread of that measurement
};

// Everything the song's stretches showed: read by the reports and the map.
struct stretch_report {
    bool examined = false;          // measured stretch by stretch at all
    std::vector<segment_diagnosis> segments;
};

// A straight line through the measured stretches' shifts against time (the
// middle of each stretch).
struct shift_line {
    int points = 0;                 // measured stretches it goes through
    double mid_s = 0;               // the mean of their times
    double mean_ms = 0;             // the line's height there
    double slope_ms_per_s = 0;
    double slope_error_ms_per_s = 0; // standard error of the slope (with at least three points)
    double rms_ms = 0;              // of the stretches around it
};
shift_line fit_shift_line(const std::vector<stretch_shift> &s);

// What the measured stretches show. A pattern is taken when it explains the
// stretches to within `fit_ms` rms (or a third of their own scatter, when
// that is larger) and moves the shift by at least `min_change_ms` over the
// song; fewer than four measured stretches give `none`.
drift_diagnosis diagnose_stretches(const std::vector<stretch_shift> &s, double fit_ms = 2.0,
                                   double min_change_ms = 4.0);

// The BPM that cancels a drift of `slope_ms_per_min` for a chart at `bpm`:
// attacks that come later and later mean beats that come too fast.
double bpm_for_drift(double bpm, double slope_ms_per_min);

// "drift", "jump", "scatter" or "none".
const char *drift_kind_name(drift_kind k);
