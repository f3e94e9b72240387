#include "timing/timing.h"

#include <algorithm>
#include <cmath>

namespace {

// Above this, adding one to a beat number may no longer change it.
const double MAX_EXACT_BEAT = 4503599627370496.0; // 2^52

// Seconds per beat of the BPM in effect at `beat` (BPMs sorted, all positive;
// before the first change the first BPM holds).
double spb_at(const std::vector<timing_entry> &bpms, double beat)
{
    auto it = std::upper_bound(bpms.begin(), bpms.end(), beat,
                               [](double b, const timing_entry &e) { return b < e.beat; });
    return 60.0 / (it == bpms.begin() ? bpms.front() : *(it - 1)).value;
}

} // namespace

beat_clock::beat_clock(const timing &t) : offset_(t.offset)
{
    first_spb_ = spb_at(t.bpms, 0);

    // Merge overlapping warps.
    for (const timing_entry &w : t.warps) {
        double s = w.beat, e = w.beat + w.value;
        if (!warps_.empty() && s <= warps_.back().beat + warps_.back().value) {
            double end = std::max(warps_.back().beat + warps_.back().value, e);
            warps_.back().value = end - warps_.back().beat;
        } else {
            warps_.push_back({s, e - s});
        }
    }

    // Pieces of constant seconds-per-beat from beat 0 on.
    std::vector<double> cuts{0};
    for (const timing_entry &e : t.bpms)
        if (e.beat > 0)
            cuts.push_back(e.beat);
    for (const timing_entry &w : warps_) {
        if (w.beat > 0)
            cuts.push_back(w.beat);
        if (w.beat + w.value > 0)
            cuts.push_back(w.beat + w.value);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    double seconds = 0;
    size_t w = 0; // the first warp that does not end at or before the cut
    for (size_t i = 0; i < cuts.size(); ++i) {
        while (w < warps_.size() && warps_[w].beat + warps_[w].value <= cuts[i])
            ++w;
        bool in_warp = w < warps_.size() && cuts[i] >= warps_[w].beat;
        piece p{cuts[i], seconds, in_warp ? 0.0 : spb_at(t.bpms, cuts[i])};
        pieces_.push_back(p);
        if (i + 1 < cuts.size())
            seconds += (cuts[i + 1] - cuts[i]) * p.spb;
    }

    double sum = 0;
    for (const timing_entry &s : t.stops)
        if (s.beat >= 0) {
            stop_beats_.push_back(s.beat);
            stop_sums_.push_back(sum += s.value);
        }
    sum = 0;
    for (const timing_entry &d : t.delays)
        if (d.beat >= 0) {
            delay_beats_.push_back(d.beat);
            delay_sums_.push_back(sum += d.value);
        }
}

double beat_clock::time_at(double beat) const
{
    if (beat < 0)
        return -offset_ + beat * first_spb_;
    auto p = std::upper_bound(pieces_.begin(), pieces_.end(), beat,
                              [](double b, const piece &q) { return b < q.beat; }) - 1;
    double seconds = p->seconds + (beat - p->beat) * p->spb;
    // A stop holds after its beat: only stops before this beat count.
    size_t n = std::lower_bound(stop_beats_.begin(), stop_beats_.end(), beat) - stop_beats_.begin();
    if (n > 0)
        seconds += stop_sums_[n - 1];
    // A delay holds before its beat: delays at this beat count too.
    n = std::upper_bound(delay_beats_.begin(), delay_beats_.end(), beat) - delay_beats_.begin();
    if (n > 0)
        seconds += delay_sums_[n - 1];
    return -offset_ + seconds;
}

const timing_entry *beat_clock::warp_holding(double beat) const
{
    // The merged warps are sorted and apart: only the last one starting at
    // or before the beat can hold it.
    auto it = std::upper_bound(warps_.begin(), warps_.end(), beat,
                               [](double b, const timing_entry &w) { return b < w.beat; });
    if (it == warps_.begin())
        return nullptr;
    --it;
    return beat < it->beat + it->value ? &*it : nullptr;
}

double beat_clock::warp_end(double beat) const
{
    const timing_entry *w = warp_holding(beat);
    if (!w)
        return beat;
    // Stops and delays inside the warp are played: stop there.
    double end = w->beat + w->value;
    auto s = std::upper_bound(stop_beats_.begin(), stop_beats_.end(), beat);
    if (s != stop_beats_.end())
        end = std::min(end, *s);
    auto d = std::upper_bound(delay_beats_.begin(), delay_beats_.end(), beat);
    if (d != delay_beats_.end())
        end = std::min(end, *d);
    return end;
}

bool beat_clock::warped(double beat) const
{
    // A stop or delay inside a warp is still played (charts use "stop, warp,
    // stop" for effects), and so is its beat.
    return warp_holding(beat) &&
           !std::binary_search(stop_beats_.begin(), stop_beats_.end(), beat) &&
           !std::binary_search(delay_beats_.begin(), delay_beats_.end(), beat);
}

std::vector<heard_beat> heard_beats(const timing &t, double end_seconds, double last_beat,
                                    size_t limit, bool *capped)
{
    std::vector<heard_beat> beats;
    if (capped)
        *capped = false;
    if (!std::isfinite(t.offset) || std::isnan(end_seconds) || std::isnan(last_beat))
        return beats;
    beat_clock clock(t);
    // Beats before beat 0 follow the first BPM: start at the first whole
    // beat that is heard at 0 seconds or later. The times only grow with
    // the beat, so a search finds it without walking the beats before it.
    double n = std::min(0.0, std::ceil(t.offset / spb_at(t.bpms, 0)));
    if (!(std::fabs(n) < MAX_EXACT_BEAT))
        return beats;
    if (clock.time_at(n) < 0) {
        double step = 1;
        while (n + step < last_beat && n + step < MAX_EXACT_BEAT &&
               clock.time_at(n + step) < 0)
            step *= 2;
        // The answer lies in (n, n + step]: halve the range down to one beat.
        double lo = n, hi = n + step;
        while (hi - lo > 1) {
            double mid = std::floor(lo + (hi - lo) / 2);
            if (clock.time_at(mid) < 0)
                lo = mid;
            else
                hi = mid;
        }
        n = hi;
    }
    size_t walked = 0; // beats heard, also those at the moment of the one before
    while (n < last_beat && n < MAX_EXACT_BEAT) {
        double s = clock.time_at(n);
        if (!(s <= end_seconds)) // past the music, or no time at all
            break;
        if (clock.warped(n)) {
            // Jump over long warps instead of walking them beat by beat.
            n = std::max(n + 1, std::ceil(clock.warp_end(n)));
            continue;
        }
        if (walked >= limit) { // one more beat is heard
            if (capped)
                *capped = true;
            break;
        }
        // Beats heard at the same moment are one beat to the measurement:
        // only beats that come later than the one before are kept.
        if (s >= 0 && (beats.empty() || s > beats.back().time))
            beats.push_back({n, s});
        ++walked;
        n += 1;
    }
    return beats;
}

std::vector<double> heard_beat_times(const timing &t, double end_seconds, double last_beat,
                                     size_t limit, bool *capped)
{
    std::vector<heard_beat> beats = heard_beats(t, end_seconds, last_beat, limit, capped);
    std::vector<double> times;
    times.reserve(beats.size());
    for (const heard_beat &b : beats)
        times.push_back(b.time);
    return times;
}

std::vector<bpm_stretch> stretches_by_bpm(const timing &t, const std::vector<heard_beat> &beats)
{
    // The walk's beats come in order of their number: each stretch is the
    // beats from its BPM's beat on, up to the next BPM's.
    auto from = [&](double beat) {
        return static_cast<size_t>(
            std::lower_bound(beats.begin(), beats.end(), beat,
                             [](const heard_beat &b, double at) { return b.beat < at; }) -
            beats.begin());
    };
    std::vector<bpm_stretch> out;
    for (size_t i = 0; i < t.bpms.size(); ++i) {
        bpm_stretch s;
        s.first = i == 0 ? 0 : from(t.bpms[i].beat);
        s.last = i + 1 < t.bpms.size() ? from(t.bpms[i + 1].beat) : beats.size();
        s.last = std::max(s.first, s.last);
        out.push_back(s);
    }
    return out;
}

bool same_entries(const std::vector<timing_entry> &a, const std::vector<timing_entry> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].beat != b[i].beat || a[i].value != b[i].value)
            return false;
    return true;
}
