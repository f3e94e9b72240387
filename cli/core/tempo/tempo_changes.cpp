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
    return local_tempos(c, std::vector<double>{reference_bpm})[0];
}

std::vector<std::vector<local_tempo>> local_tempos(const onset_curve &c,
                                                   const std::vector<double> &reference_bpms)
{
    std::vector<std::vector<local_tempo>> out(reference_bpms.size());
    if (!(c.step_s > 0))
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
    // Each reference's octave in lags; the lags of all of them are summed
    // once a window (a lag's sum does not depend on the others summed with it).
    struct octave {
        size_t track, min_lag, max_lag;
    };
    std::vector<octave> octaves;
    size_t first = 0, last = 0;
    for (size_t k = 0; k < reference_bpms.size(); ++k) {
        const double reference_bpm = reference_bpms[k];
        if (!(reference_bpm > 0))
            continue;
        const double low = std::max(MIN_TEMPO_BPM, reference_bpm / std::sqrt(2.0));
        const double high = std::min(MAX_TEMPO_BPM, reference_bpm * std::sqrt(2.0));
        const size_t min_lag = std::max<size_t>(2, static_cast<size_t>(std::floor(60.0 / high / step)));
        const size_t max_lag = static_cast<size_t>(std::ceil(60.0 / low / step));
        if (x.size() < 2 * window || max_lag + 2 >= window / 2)
            continue;
        first = octaves.empty() ? min_lag - 1 : std::min(first, min_lag - 1);
        last = octaves.empty() ? max_lag + 1 : std::max(last, max_lag + 1);
        octaves.push_back({k, min_lag, max_lag});
    }
    if (octaves.empty())
        return out;
    std::vector<double> r(last + 1, 0.0);
    for (size_t a = 0; a + window <= x.size(); a += hop) {
        lagged_sums(x.data() + a, window, first, last, r.data() + first);
        for (size_t l = first; l <= last; ++l)
            r[l] /= static_cast<double>(window - l);
        for (const octave &o : octaves) {
            size_t best = o.min_lag;
            for (size_t l = o.min_lag; l <= o.max_lag; ++l)
                if (r[l] > r[best])
                    best = l;
            // A maximum at the edge of the octave is no peak: the window's
            // period lies outside it, or it has none.
            if (!(r[best] > 0) || !(r[best] > r[best - 1] && r[best] >= r[best + 1]))
                continue;
            double lag = static_cast<double>(best) + between(r[best - 1], r[best], r[best + 1]);
            out[o.track].push_back(
                {pooled.start_s + (static_cast<double>(a) + static_cast<double>(window) / 2) * step,
                 60.0 / (lag * step)});
        }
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

namespace {

// How far a split's neighbouring stretches step at most, as the log of
// their tempos' ratio.
double widest_step(const tempo_split &s)
{
    double widest = 0;
    for (size_t i = 1; i < s.stretches.size(); ++i)
        widest = std::max(widest, std::fabs(std::log(s.stretches[i].bpm / s.stretches[i - 1].bpm)));
    return widest;
}

// How far a split's stretches read from the middle of the charts' range:
// the log of the ratio, for the median of their tempos.
double off_chart_middle(const tempo_split &s)
{
    std::vector<double> bpms;
    for (const rough_stretch &r : s.stretches)
        bpms.push_back(r.bpm);
    return std::fabs(std::log(median_of(bpms) / std::sqrt(CHART_MIN_BPM * CHART_MAX_BPM)));
}

} // namespace

size_t choose_split(const std::vector<tempo_split> &splits)
{
    size_t chosen = 0;
    for (size_t i = 1; i < splits.size(); ++i)
        if (splits[i].covered > splits[chosen].covered + 0.05)
            chosen = i;
    if (splits.empty() || splits[chosen].doubt != split_doubt::none)
        return chosen;
    // Steps that differ by less than the windows' tolerance are alike.
    const size_t first = chosen;
    for (size_t i = 0; i < splits.size(); ++i) {
        const tempo_split &s = splits[i], &now = splits[chosen];
        if (i == chosen || s.doubt != split_doubt::none ||
            s.covered < splits[first].covered - 0.05)
            continue;
        const double step = widest_step(s), now_step = widest_step(now);
        if (step < now_step - LOCAL_TEMPO_TOLERANCE ||
            (step <= now_step + LOCAL_TEMPO_TOLERANCE && off_chart_middle(s) < off_chart_middle(now)))
            chosen = i;
    }
    return chosen;
}

namespace {

// Neighbouring tempos read about an octave apart.
bool about_an_octave_apart(double a, double b)
{
    const double octaves = std::fabs(std::log2(a / b));
    return octaves > 0.85 && octaves < 1.15;
}

// The fitting tempo of a stretch nearest `bpm`, within half an octave; -1
// when none.
int fitting_near(const stretch_octaves &s, double bpm)
{
    int found = -1;
    for (size_t i = 0; i < s.tempos.size(); ++i) {
        const double octaves = std::fabs(std::log2(s.tempos[i].bpm / bpm));
        if (s.tempos[i].fits && octaves < 0.5 &&
            (found < 0 || octaves < std::fabs(std::log2(s.tempos[static_cast<size_t>(found)].bpm / bpm))))
            found = static_cast<int>(i);
    }
    return found;
}

bool in_chart_range(double bpm) { return bpm >= CHART_MIN_BPM && bpm <= CHART_MAX_BPM; }

} // namespace

void pick_one_octave(std::vector<stretch_octaves> &stretches)
{
    for (size_t i = 1; i < stretches.size(); ++i) {
        stretch_octaves &a = stretches[i - 1], &b = stretches[i];
        if (a.pick < 0 || b.pick < 0)
            continue;
        const fitted_tempo &ta = a.tempos[static_cast<size_t>(a.pick)];
        const fitted_tempo &tb = b.tempos[static_cast<size_t>(b.pick)];
        if (!about_an_octave_apart(ta.bpm, tb.bpm))
            continue;
        // The two ways to one octave: the later stretch in the earlier's,
        // or the earlier in the later's.
        struct way {
            int a, b;
        };
        std::vector<way> ways;
        const int b_moved = fitting_near(b, ta.bpm), a_moved = fitting_near(a, tb.bpm);
        if (b_moved >= 0)
            ways.push_back({a.pick, b_moved});
        if (a_moved >= 0)
            ways.push_back({a_moved, b.pick});
        if (ways.empty())
            continue;
        size_t chosen = 0;
        if (ways.size() == 2) {
            std::vector<fitted_tempo> together;
            for (const way &w : ways) {
                const fitted_tempo &x = a.tempos[static_cast<size_t>(w.a)];
                const fitted_tempo &y = b.tempos[static_cast<size_t>(w.b)];
                together.push_back({x.bpm, true, (x.salience + y.salience) / 2});
            }
            tempo_rule rule = tempo_rule::only;
            chosen = static_cast<size_t>(std::max(0, pick_tempo(together, rule)));
            auto inside = [&](const way &w) {
                return in_chart_range(a.tempos[static_cast<size_t>(w.a)].bpm) &&
                       in_chart_range(b.tempos[static_cast<size_t>(w.b)].bpm);
            };
            if (!inside(ways[chosen]) && inside(ways[1 - chosen]))
                chosen = 1 - chosen;
        }
        a.pick = ways[chosen].a;
        b.pick = ways[chosen].b;
    }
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
