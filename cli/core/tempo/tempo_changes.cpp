#include "tempo/tempo_changes.h"

#include <algorithm>
#include <cmath>

#include "tempo/lagged_sums.h"

namespace {

// Where a peak at a whole lag lies between its neighbours (a parabola
// through the three), -0.5 .. 0.5.
double between(double left, double mid, double right)
{
    double d = left - 2 * mid + right;
    if (!(d < 0))
        return 0;
    return std::max(-0.5, std::min(0.5, 0.5 * (left - right) / d));
}

double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool same_tempo(double a, double b) { return std::fabs(std::log(a / b)) < LOCAL_TEMPO_TOLERANCE; }

double three_decimals(double bpm) { return std::round(bpm * 1000) / 1000; }

} // namespace

std::vector<local_tempo> local_tempos(const onset_curve &c, double reference_bpm)
{
    std::vector<local_tempo> out;
    if (!(c.step_s > 0) || !(reference_bpm > 0))
        return out;
    // Values about 5 ms apart are enough to find a period to a fraction of
    // a millisecond between them, and sixteen times cheaper to correlate.
    const size_t pool = std::max<size_t>(1, static_cast<size_t>(std::lround(0.005 / c.step_s)));
    onset_curve pooled;
    pooled.step_s = c.step_s * static_cast<double>(pool);
    pooled.start_s = c.start_s + c.step_s * static_cast<double>(pool - 1) / 2;
    for (size_t i = 0; i + pool <= c.values.size(); i += pool) {
        float sum = 0;
        for (size_t k = 0; k < pool; ++k)
            sum += c.values[i + k];
        pooled.values.push_back(sum / static_cast<float>(pool));
    }
    if (pooled.values.size() < 16)
        return out;
    const std::vector<double> x = attacks_of(pooled).rise;
    const double step = pooled.step_s;
    const size_t window = static_cast<size_t>(std::lround(LOCAL_TEMPO_WINDOW_S / step));
    const size_t hop = std::max<size_t>(1, static_cast<size_t>(std::lround(LOCAL_TEMPO_HOP_S / step)));
    const double low = std::max(MIN_TEMPO_BPM, reference_bpm / std::sqrt(2.0));
    const double high = std::min(MAX_TEMPO_BPM, reference_bpm * std::sqrt(2.0));
    const size_t min_lag = std::max<size_t>(2, static_cast<size_t>(std::floor(60.0 / high / step)));
    const size_t max_lag = static_cast<size_t>(std::ceil(60.0 / low / step));
    if (x.size() < 2 * window || max_lag + 2 >= window / 2)
        return out;
    std::vector<double> r(max_lag + 2, 0.0);
    for (size_t a = 0; a + window <= x.size(); a += hop) {
        lagged_sums(x.data() + a, window, min_lag - 1, max_lag + 1, r.data() + (min_lag - 1));
        for (size_t l = min_lag - 1; l <= max_lag + 1; ++l)
            r[l] /= static_cast<double>(window - l);
        size_t best = min_lag;
        for (size_t l = min_lag; l <= max_lag; ++l)
            if (r[l] > r[best])
                best = l;
        // A maximum at the edge of the octave is no peak: the window's
        // period lies outside it, or it has none.
        if (!(r[best] > 0) || !(r[best] > r[best - 1] && r[best] >= r[best + 1]))
            continue;
        double lag = static_cast<double>(best) + between(r[best - 1], r[best], r[best + 1]);
        out.push_back({pooled.start_s + (static_cast<double>(a) + static_cast<double>(window) / 2) * step,
                       60.0 / (lag * step)});
    }
    return out;
}

tempo_split split_by_tempo(const std::vector<local_tempo> &track)
{
    tempo_split out;
    struct run {
        size_t first, last;
        double bpm;
    };
    // Runs of windows, each as long as the windows stay at its median tempo.
    std::vector<run> runs;
    for (size_t i = 0; i < track.size();) {
        std::vector<double> values = {track[i].bpm};
        size_t j = i + 1;
        while (j < track.size() && same_tempo(track[j].bpm, median_of(values)))
            values.push_back(track[j++].bpm);
        runs.push_back({i, j - 1, median_of(values)});
        i = j;
    }
    // Long runs are stretches; neighbours at one tempo (a short run between
    // them was a stray window) are one.
    size_t kept = 0;
    std::vector<run> stretches;
    for (const run &r : runs) {
        if (track[r.last].time_s - track[r.first].time_s + LOCAL_TEMPO_HOP_S <
            MIN_STRETCH_BEATS / 2 * 60.0 / r.bpm)
            continue;
        kept += r.last - r.first + 1;
        if (!stretches.empty() && same_tempo(stretches.back().bpm, r.bpm)) {
            run &s = stretches.back();
            size_t a = s.last - s.first + 1, b = r.last - r.first + 1;
            s.bpm = (s.bpm * static_cast<double>(a) + r.bpm * static_cast<double>(b)) / static_cast<double>(a + b);
            s.last = r.last;
        } else {
            stretches.push_back(r);
        }
    }
    // A stretch whose windows trend up or down (by half the tolerance or
    // more from its first to its last) is a tempo on the move, not one
    // that holds: a drift read in pieces.
    std::vector<run> steady;
    for (const run &r : stretches) {
        double n = 0, st = 0, sy = 0, stt = 0, sty = 0;
        for (size_t i = r.first; i <= r.last; ++i) {
            if (!same_tempo(track[i].bpm, r.bpm))
                continue;
            double t = track[i].time_s, y = std::log(track[i].bpm);
            n += 1;
            st += t;
            sy += y;
            stt += t * t;
            sty += t * y;
        }
        double d = n * stt - st * st;
        double slope = d > 0 ? (n * sty - st * sy) / d : 0;
        if (std::fabs(slope) * (track[r.last].time_s - track[r.first].time_s) < LOCAL_TEMPO_TOLERANCE / 2)
            steady.push_back(r);
        else
            kept -= r.last - r.first + 1;
    }
    stretches = steady;
    out.covered = track.empty() ? 0 : static_cast<double>(kept) / static_cast<double>(track.size());
    if (out.covered < 0.6) {
        out.doubt = split_doubt::wanders;
        return out;
    }
    for (const run &r : stretches)
        out.stretches.push_back({track[r.first].time_s, track[r.last].time_s, r.bpm});
    if (out.stretches.size() < 2)
        out.doubt = split_doubt::one;
    return out;
}

joined_map join_stretches(const std::vector<stretch_grid> &grids, const curve_reader &read,
                          double first_attack_s, double duration_s)
{
    joined_map m;
    if (grids.empty())
        return m;
    const stretch_grid &g0 = grids[0];
    m.first_beat_s = first_beat_at_or_before(g0.grid_s, 60.0 / g0.bpm,
                                             first_attack_s >= 0 ? first_attack_s : g0.from_s);
    m.bpms.push_back({0, three_decimals(g0.bpm)});
    m.change_s.push_back(m.first_beat_s);
    // The attack at a beat: the curve's highest within a few milliseconds,
    // as a fitted grid may be that far from the attacks' peaks.
    auto attack = [&](double t) {
        double best = 0;
        for (double d = -0.004; d <= 0.0045; d += 0.001)
            best = std::max(best, read(t + d));
        return best;
    };
    // The change is looked for between where the two stretches were fitted,
    // and a quarter window into each: the windows that read a tempo reach
    // that far past it.
    const double reach = LOCAL_TEMPO_WINDOW_S / 4;
    for (size_t i = 1; i < grids.size(); ++i) {
        const stretch_grid &a = grids[i - 1], &b = grids[i];
        const double pa = 60.0 / a.bpm, pb = 60.0 / b.bpm;
        const double from = a.to_s - reach, to = b.from_s + reach;
        double nearest = INFINITY, best_score = -1, at_a = 0, at_b = 0;
        for (double k = std::ceil((from - a.grid_s) / pa); a.grid_s + k * pa <= to; k += 1) {
            double ta = a.grid_s + k * pa;
            double tb = b.grid_s + std::round((ta - b.grid_s) / pb) * pb;
            nearest = std::min(nearest, std::fabs(ta - tb));
            if (!(std::fabs(ta - tb) <= JOIN_TOLERANCE_S))
                continue;
            double score = 0;
            for (double t = a.grid_s + std::ceil((from - a.grid_s) / pa) * pa; t < ta - pa / 2; t += pa)
                score += attack(t);
            for (double t = tb; t <= to; t += pb)
                score += attack(t);
            if (score > best_score) {
                best_score = score;
                at_a = ta;
                at_b = tb;
            }
        }
        if (best_score < 0) {
            m.doubt = join_doubt::apart;
            m.at = static_cast<int>(i);
            m.mismatch_ms = std::isfinite(nearest) ? nearest * 1000 : 0;
            return m;
        }
        double beat = m.bpms.back().beat + std::round((at_a - m.change_s.back()) / pa);
        if (beat - m.bpms.back().beat < MIN_STRETCH_BEATS) {
            m.doubt = join_doubt::too_short;
            m.at = static_cast<int>(i - 1);
            return m;
        }
        m.bpms.push_back({beat, three_decimals(b.bpm)});
        m.change_s.push_back(at_b);
    }
    if ((duration_s - m.change_s.back()) * m.bpms.back().value / 60 < MIN_STRETCH_BEATS) {
        m.doubt = join_doubt::too_short;
        m.at = static_cast<int>(grids.size() - 1);
    }
    return m;
}

timing timing_of(const std::vector<timing_entry> &bpms, double first_beat_s)
{
    timing t;
    t.offset = -first_beat_s;
    t.bpms = bpms;
    return t;
}

double last_beat_within(const timing &t, double duration_s)
{
    const timing_entry &last = t.bpms.back();
    double from = beat_clock(t).time_at(last.beat);
    return std::ceil(last.beat + std::max(0.0, duration_s - from) * last.value / 60.0) + 1;
}
