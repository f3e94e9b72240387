#include "timing/timing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A finite decimal number and nothing else (surrounding whitespace allowed).
bool read_number(const std::string &text, double &out)
{
    std::string t = trim(text);
    if (t.empty())
        return false;
    const char *begin = t.c_str();
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(begin, &end);
    if (end != begin + t.size() || !std::isfinite(v))
        return false;
    // strtod also takes "nan", "inf" and hexadecimal; charts never hold them.
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
              c == '+' || c == 'e' || c == 'E'))
            return false;
    out = v;
    return true;
}

std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Above this, adding one to a beat number may no longer change it.
const double MAX_EXACT_BEAT = 4503599627370496.0; // 2^52

bool by_beat(const timing_entry &a, const timing_entry &b) { return a.beat < b.beat; }

// Seconds per beat of the BPM in effect at `beat` (BPMs sorted, all positive;
// before the first change the first BPM holds).
double spb_at(const std::vector<timing_entry> &bpms, double beat)
{
    auto it = std::upper_bound(bpms.begin(), bpms.end(), beat,
                               [](double b, const timing_entry &e) { return b < e.beat; });
    return 60.0 / (it == bpms.begin() ? bpms.front() : *(it - 1)).value;
}

// Sorted positive BPMs with the seconds each change is reached at, by the
// BPMs alone, so that a time is turned into a beat by a binary search.
class bpm_line {
public:
    explicit bpm_line(const std::vector<timing_entry> &bpms) : bpms_(bpms)
    {
        double sum = 0;
        for (size_t i = 0; i < bpms_.size(); ++i) {
            if (i > 0)
                sum += (bpms_[i].beat - bpms_[i - 1].beat) * 60.0 / bpms_[i - 1].value;
            seconds_.push_back(sum);
        }
    }

    // The beat reached when `seconds` of music have played from `beat`.
    // This is where an old negative BPM or stop, which turns time back, has
    // been caught up with.
    double beat_after(double beat, double seconds) const
    {
        double target = seconds_at(beat) + seconds;
        size_t k = static_cast<size_t>(
            std::upper_bound(seconds_.begin(), seconds_.end(), target) - seconds_.begin());
        k = k == 0 ? 0 : k - 1;
        double end = bpms_[k].beat + (target - seconds_[k]) * bpms_[k].value / 60.0;
        return std::max(end, beat);
    }

private:
    double seconds_at(double beat) const
    {
        size_t k = static_cast<size_t>(
            std::upper_bound(bpms_.begin(), bpms_.end(), beat,
                             [](double b, const timing_entry &e) { return b < e.beat; }) -
            bpms_.begin());
        k = k == 0 ? 0 : k - 1;
        return seconds_[k] + (beat - bpms_[k].beat) * 60.0 / bpms_[k].value;
    }

    const std::vector<timing_entry> &bpms_;
    std::vector<double> seconds_;
};

} // namespace

bool parse_timing_list(const std::string &text, std::vector<timing_entry> &out,
                       std::string &error)
{
    out.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::string entry = trim(text.substr(start, comma - start));
        start = comma + 1;
        if (entry.empty())
            continue;
        size_t eq = entry.find('=');
        timing_entry e{};
        // Some editors write a third field (a stop's or delay's kind); only
        // beat and value matter for when beats are heard.
        size_t eq2 = eq == std::string::npos ? eq : entry.find('=', eq + 1);
        if (eq == std::string::npos || !read_number(entry.substr(0, eq), e.beat) ||
            !read_number(entry.substr(eq + 1, eq2 == std::string::npos ? std::string::npos
                                                                        : eq2 - eq - 1),
                         e.value)) {
            error = "cannot read \"" + entry + "\" (expected beat=number)";
            return false;
        }
        out.push_back(e);
    }
    return true;
}

bool normalise_timing(timing &t, std::string &error)
{
    if (!std::isfinite(t.offset) || std::fabs(t.offset) > MAX_OFFSET_SECONDS) {
        error = "#OFFSET: " + num(t.offset) +
                " seconds puts the beats outside any music (more than a day away)";
        return false;
    }
    std::stable_sort(t.bpms.begin(), t.bpms.end(), by_beat);
    std::stable_sort(t.stops.begin(), t.stops.end(), by_beat);
    std::stable_sort(t.delays.begin(), t.delays.end(), by_beat);
    std::stable_sort(t.warps.begin(), t.warps.end(), by_beat);
    if (t.bpms.empty()) {
        error = "#BPMS has no BPM";
        return false;
    }
    for (const timing_entry &e : t.bpms)
        if (e.value == 0) {
            error = "#BPMS has a BPM of 0 at beat " + num(e.beat);
            return false;
        }
    for (const timing_entry &e : t.delays)
        if (e.value < 0) {
            error = "#DELAYS has a negative delay at beat " + num(e.beat);
            return false;
        }
    for (const timing_entry &e : t.warps)
        if (e.value < 0) {
            error = "#WARPS has a negative length at beat " + num(e.beat);
            return false;
        }

    // Negative BPMs: time runs backwards until the next positive BPM, and the
    // beats are skipped until the music has caught up again: a warp.
    std::vector<timing_entry> raw_positive;
    for (const timing_entry &e : t.bpms)
        if (e.value > 0)
            raw_positive.push_back(e);
    if (raw_positive.empty()) {
        error = "#BPMS ends with a negative BPM";
        return false;
    }
    bpm_line ahead(raw_positive);
    std::vector<timing_entry> positive, warps = t.warps;
    for (size_t i = 0; i < t.bpms.size(); ++i) {
        if (t.bpms[i].value > 0) {
            positive.push_back(t.bpms[i]);
            continue;
        }
        size_t j = i;
        double deficit = 0;
        while (j < t.bpms.size() && t.bpms[j].value < 0) {
            if (j + 1 == t.bpms.size()) {
                error = "#BPMS ends with a negative BPM";
                return false;
            }
            deficit += (t.bpms[j + 1].beat - t.bpms[j].beat) * 60.0 / -t.bpms[j].value;
            ++j;
        }
        // The BPM that follows holds from the start of the warp on; the warp
        // lasts until the positive BPMs from there on (later negative ones
        // left out) have made up the time that ran backwards.
        positive.push_back({t.bpms[i].beat, t.bpms[j].value});
        double end = ahead.beat_after(t.bpms[j].beat, deficit);
        warps.push_back({t.bpms[i].beat, end - t.bpms[i].beat});
        i = j - 1;
    }
    t.bpms = positive;

    // Negative stops: the music jumps back; the beats until it has caught
    // up are skipped.
    std::vector<timing_entry> stops;
    bpm_line line(t.bpms);
    for (const timing_entry &e : t.stops) {
        if (e.value < 0) {
            double end = line.beat_after(e.beat, -e.value);
            warps.push_back({e.beat, end - e.beat});
        } else if (e.value > 0) {
            stops.push_back(e);
        }
    }
    t.stops = stops;
    warps.erase(std::remove_if(warps.begin(), warps.end(),
                               [](const timing_entry &w) { return !(w.value > 0); }),
                warps.end());
    std::stable_sort(warps.begin(), warps.end(), by_beat);
    t.warps = warps;
    return true;
}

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
