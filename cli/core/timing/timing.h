// Beat times from a chart's timing, in the program's own form whatever the
// chart's format: BPM changes, stops, delays and warps, as the games play
// them. Each format's reader (formats/) fills it in.
#pragma once
#include <string>
#include <vector>

// One change of the timing at a beat (a BPM, a stop, a delay or a warp).
struct timing_entry {
    double beat;
    double value; // BPM, seconds (stops, delays) or beats (warps)
};

// The same entries, each at the same beat with the same value.
bool same_entries(const std::vector<timing_entry> &a, const std::vector<timing_entry> &b);

// Normalised, as every reader leaves it: each list sorted by beat, at least
// one BPM, every BPM above 0, no negative stop, delay or warp length.
struct timing {
    double offset = 0;                // seconds: beat 0 is heard at -offset (#OFFSET)
    std::vector<timing_entry> bpms;   // at least one, every value > 0
    std::vector<timing_entry> stops;  // the pause comes after the beat is heard
    std::vector<timing_entry> delays; // the pause comes before the beat is heard
    std::vector<timing_entry> warps;  // beats in [beat, beat + value) are skipped
};

// A normalised timing prepared for fast lookups.
class beat_clock {
public:
    explicit beat_clock(const timing &t);

    // Seconds after the start of the music at which `beat` is heard (a beat
    // inside a warp: the time the warp happens). Before beat 0 the first BPM
    // holds.
    double time_at(double beat) const;

    // Whether the beat falls inside a warp and so is never heard.
    bool warped(double beat) const;

    // The next beat after `beat` that a warp holding it does not skip (its
    // end, or a stop or delay inside it), or `beat` when no warp holds it.
    double warp_end(double beat) const;

private:
    // The warp that skips `beat`, or null.
    const timing_entry *warp_holding(double beat) const;

    struct piece {
        double beat;    // start of the piece
        double seconds; // elapsed seconds from beat 0 to `beat`, stops and delays excluded
        double spb;     // seconds per beat inside the piece (0 inside a warp)
    };
    double offset_;
    double first_spb_;
    std::vector<piece> pieces_;
    std::vector<double> stop_beats_, stop_sums_;   // prefix sums of stop lengths
    std::vector<double> delay_beats_, delay_sums_; // prefix sums of delay lengths
    std::vector<timing_entry> warps_;
};

// No music lasts a day: an offset beyond this many seconds is a broken
// number, and walking the beats towards the music from it would take as long.
constexpr double MAX_OFFSET_SECONDS = 86400;

// A whole beat of a chart and the moment it is heard.
struct heard_beat {
    double beat;
    double time; // seconds after the start of the music
};

// The one walk over a chart's beats, for the whole song, its stretches and
// the map's beat marks alike: the whole beats that are heard between 0
// seconds and `end_seconds`, before beat `last_beat` (the end of the chart's
// last measure), in order, each later than the one before (beats heard at
// the same moment are given once), none inside a warp. At most `limit`
// beats are walked; `capped`, when given, tells whether the walk stopped
// there.
std::vector<heard_beat> heard_beats(const timing &t, double end_seconds, double last_beat,
                                    size_t limit = 1000000, bool *capped = nullptr);

// The times of those beats, as the measurement takes them.
std::vector<double> heard_beat_times(const timing &t, double end_seconds, double last_beat,
                                     size_t limit = 1000000, bool *capped = nullptr);

// The beats [first, last) of a walk that one BPM of the timing plays.
struct bpm_stretch {
    size_t first = 0, last = 0;
};

// The walk's `beats` cut where the BPM changes: one stretch for each entry
// of t.bpms, from its beat up to the next one's (the first also holds
// before its beat). Together they are the walk's beats, each once.
std::vector<bpm_stretch> stretches_by_bpm(const timing &t, const std::vector<heard_beat> &beats);
