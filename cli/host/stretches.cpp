#include "stretches.h"

#include <algorithm>
#include <cmath>

namespace {

// A piece must hold at least four clear groups of eight beats for the
// library to measure it: 40 beats leave room for one unclear group. A short
// stretch is cut into four overlapping pieces of 32.
const int MAX_PIECES = 12;
const int MIN_PIECES = 4;
const int PIECE_BEATS = 40;
const int SHORT_PIECE_BEATS = 32;

// The whole song's spread (90th minus 10th percentile) with its beats taken
// from `t`; NaN when nothing was measured.
double whole_song_spread(sp_song *song, const timing &t, double last_beat, double duration)
{
    std::vector<double> beats = heard_beat_times(t, duration, last_beat);
    if (beats.empty() || sp_measure(song, beats.data(), static_cast<int>(beats.size()), t.offset) != 0)
        return NAN;
    return sp_choice_spread(song, 0, 1) - sp_choice_spread(song, 0, 0);
}

} // namespace

std::vector<stretch_shift> measure_pieces(sp_song *song, const std::vector<heard_beat> &beats,
                                          double current_offset, double whole_shift_ms)
{
    const size_t count = beats.size();
    size_t length = count >= static_cast<size_t>(MIN_PIECES * PIECE_BEATS) ? PIECE_BEATS
                                                                           : SHORT_PIECE_BEATS;
    int pieces = static_cast<int>(
        std::min<size_t>(MAX_PIECES, std::max<size_t>(MIN_PIECES, count / length)));
    std::vector<stretch_shift> out;
    for (int i = 0; i < pieces; ++i) {
        size_t a, b;
        if (count >= pieces * length) { // side by side, sharing out the rest
            a = count * i / pieces;
            b = count * (i + 1) / pieces;
        } else { // evenly spaced, overlapping
            a = (count - length) * i / (pieces - 1);
            b = a + length;
        }
        std::vector<double> times;
        for (size_t k = a; k < b; ++k)
            times.push_back(beats[k].time);
        stretch_shift s;
        s.start_s = beats[a].time;
        s.end_s = beats[b - 1].time;
        s.first_beat = beats[a].beat;
        if (sp_measure(song, times.data(), static_cast<int>(times.size()), current_offset) == 0) {
            // The choice nearest the whole song's: off-beat hits may win a piece.
            int n = sp_choice_count(song), best = 0;
            for (int c = 1; c < n; ++c)
                if (std::fabs(sp_choice_shift(song, c) - whole_shift_ms) <
                    std::fabs(sp_choice_shift(song, best) - whole_shift_ms))
                    best = c;
            s.shift_ms = sp_choice_shift(song, best);
            s.strength = sp_choice_strength(song, best);
            s.measured = n > 0;
        }
        out.push_back(s);
    }
    return out;
}

stretch_report examine_stretches(sp_song *song, const timing &t, double last_beat,
                                 double duration, double whole_shift_ms, double max_spread_ms)
{
    stretch_report r;
    r.examined = true;
    // The stretches take the very beats the whole song was measured on.
    const std::vector<heard_beat> all = heard_beats(t, duration, last_beat);
    const std::vector<bpm_stretch> parts = stretches_by_bpm(t, all);
    for (size_t i = 0; i < t.bpms.size(); ++i) {
        double to = i + 1 < t.bpms.size() ? std::min(last_beat, t.bpms[i + 1].beat) : last_beat;
        std::vector<heard_beat> beats(all.begin() + static_cast<std::ptrdiff_t>(parts[i].first),
                                      all.begin() + static_cast<std::ptrdiff_t>(parts[i].last));
        if (beats.size() < static_cast<size_t>(MIN_EXAMINED_BEATS))
            continue;
        segment_diagnosis seg;
        seg.first_beat = i == 0 ? 0 : t.bpms[i].beat;
        seg.last_beat = to;
        seg.bpm = t.bpms[i].value;
        seg.stretches = measure_pieces(song, beats, t.offset, whole_shift_ms);
        seg.diagnosis = diagnose_stretches(seg.stretches);
        if (seg.diagnosis.kind == drift_kind::drift) {
            double bpm = bpm_for_drift(seg.bpm, seg.diagnosis.slope_ms_per_min);
            seg.suggested_bpm = std::round(bpm * 1000) / 1000;
            seg.bpm_precision =
                std::max(0.0005, seg.bpm * seg.diagnosis.slope_error_ms_per_min / 60000.0);
            timing fixed = t;
            fixed.bpms[i].value = seg.suggested_bpm;
            seg.checked_spread_ms = whole_song_spread(song, fixed, last_beat, duration);
            seg.bpm_checked = true;
            seg.bpm_agrees = seg.checked_spread_ms <= max_spread_ms;
        }
        r.segments.push_back(seg);
    }
    return r;
}
