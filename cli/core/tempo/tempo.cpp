#include "tempo/tempo.h"

#include <algorithm>
#include <cmath>

#include "number_text.h"
#include "tempo/lagged_sums.h"

namespace {

// The curve with its slow swell taken out and only its rises kept: the
// attacks, each a short peak over nothing.
std::vector<double> attacks_only(const onset_curve &c)
{
    const size_t n = c.values.size();
    std::vector<double> sum(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i)
        sum[i + 1] = sum[i] + c.values[i];
    const size_t half = std::max<size_t>(1, static_cast<size_t>(0.25 / c.step_s));
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
        size_t a = i > half ? i - half : 0, b = std::min(n, i + half + 1);
        double mean = (sum[b] - sum[a]) / static_cast<double>(b - a);
        x[i] = std::max(0.0, c.values[i] - mean);
    }
    return x;
}

// The autocorrelation of `x` at each whole lag from `first` to `last`, per
// pair of values.
std::vector<double> autocorrelations(const std::vector<double> &x, size_t first, size_t last)
{
    std::vector<double> r(last - first + 1, 0.0);
    lagged_sums(x.data(), x.size(), first, last, r.data());
    for (size_t lag = first; lag <= last && lag < x.size(); ++lag)
        r[lag - first] /= static_cast<double>(x.size() - lag);
    return r;
}

double autocorrelation(const std::vector<double> &x, size_t lag)
{
    return autocorrelations(x, lag, lag)[0];
}

// Where a peak at whole lag `k` lies between its neighbours (a parabola
// through the three).
double peak_between(double left, double mid, double right)
{
    double d = left - 2 * mid + right;
    if (!(d < 0))
        return 0;
    double p = 0.5 * (left - right) / d;
    return std::max(-0.5, std::min(0.5, p));
}

// The lag `lag` sharpened on the repetitions k = 2, 4, 8, ... periods
// apart, as far as a third of the curve: an error of a tenth of a value in
// one period becomes one of a tenth over k periods.
double sharpened_lag(const std::vector<double> &x, double lag)
{
    const double reach = static_cast<double>(x.size()) / 3.0;
    for (int k = 2; k * lag < reach; k *= 2) {
        double target = k * lag;
        int width = 3 + static_cast<int>(k * 0.05);
        long from = std::lround(target) - width, to = std::lround(target) + width;
        if (from < 1)
            break;
        long best = from;
        double best_value = -1;
        const std::vector<double> r =
            autocorrelations(x, static_cast<size_t>(from), static_cast<size_t>(to));
        for (long l = from; l <= to; ++l) {
            if (r[static_cast<size_t>(l - from)] > best_value) {
                best_value = r[static_cast<size_t>(l - from)];
                best = l;
            }
        }
        if (best == from || best == to)
            break; // no peak inside: the repetitions are too loose to say more
        size_t i = static_cast<size_t>(best - from);
        lag = (best + peak_between(r[i - 1], r[i], r[i + 1])) / k;
    }
    return lag;
}

} // namespace

std::vector<tempo_candidate> tempo_candidates(const onset_curve &c, size_t count)
{
    std::vector<tempo_candidate> out;
    if (!(c.step_s > 0) || c.values.size() < 16)
        return out;
    const std::vector<double> x = attacks_only(c);
    // The periods are looked for on the attacks summed a few milliseconds at
    // a time (a peak of the autocorrelation is wider than that), which costs
    // a fraction of the full curve's; each is then sharpened on the full curve.
    const size_t d = std::max<size_t>(1, static_cast<size_t>(0.003 / c.step_s));
    std::vector<double> y(x.size() / d, 0.0);
    for (size_t i = 0; i < y.size() * d; ++i)
        y[i / d] += x[i];
    const double step = c.step_s * static_cast<double>(d);
    const size_t min_lag = static_cast<size_t>(std::floor(60.0 / MAX_TEMPO_BPM / step));
    const size_t max_lag = static_cast<size_t>(std::ceil(60.0 / MIN_TEMPO_BPM / step));
    if (min_lag < 2 || max_lag + 2 >= y.size() || 60.0 / MIN_TEMPO_BPM / c.step_s + 2 >= x.size())
        return out;
    const double zero = autocorrelation(y, 0);
    if (!(zero > 0))
        return out;
    std::vector<double> r(max_lag + 2);
    const std::vector<double> found = autocorrelations(y, min_lag - 1, max_lag + 1);
    std::copy(found.begin(), found.end(), r.begin() + static_cast<std::ptrdiff_t>(min_lag - 1));
    struct peak {
        size_t lag;
        double value;
    };
    std::vector<peak> peaks;
    for (size_t l = min_lag; l <= max_lag; ++l)
        if (r[l] > 0 && r[l] >= r[l - 1] && r[l] > r[l + 1])
            peaks.push_back({l, r[l]});
    std::sort(peaks.begin(), peaks.end(),
              [](const peak &a, const peak &b) { return a.value > b.value; });
    for (const peak &p : peaks) {
        if (out.size() >= count)
            break;
        // The peak on the full curve, near where the summed one put it.
        const double coarse = (p.lag + peak_between(r[p.lag - 1], r[p.lag], r[p.lag + 1])) *
                              static_cast<double>(d);
        const long from = std::max(1L, std::lround(coarse) - static_cast<long>(d) - 1);
        const long to = std::lround(coarse) + static_cast<long>(d) + 1;
        const std::vector<double> near =
            autocorrelations(x, static_cast<size_t>(from - 1), static_cast<size_t>(to + 1));
        long best = from;
        for (long l = from - 1; l <= to + 1; ++l) {
            if (l >= from && l <= to &&
                near[static_cast<size_t>(l - from + 1)] > near[static_cast<size_t>(best - from + 1)])
                best = l;
        }
        const size_t i = static_cast<size_t>(best - from + 1);
        double lag = best + peak_between(near[i - 1], near[i], near[i + 1]);
        lag = sharpened_lag(x, lag);
        double bpm = 60.0 / (lag * c.step_s);
        bool near_one = false; // two peaks of one broad bump are one tempo
        for (const tempo_candidate &o : out)
            near_one |= std::fabs(o.bpm - bpm) < 0.01 * bpm;
        if (!near_one && bpm >= MIN_TEMPO_BPM && bpm <= MAX_TEMPO_BPM)
            out.push_back({bpm, std::min(1.0, p.value / zero)});
    }
    return out;
}

attack_curve attacks_of(const onset_curve &c)
{
    attack_curve a;
    if (!(c.step_s > 0) || c.values.size() < 3)
        return a;
    a.rise = attacks_only(c);
    a.start_s = c.start_s;
    a.step_s = c.step_s;
    std::vector<double> peaks;
    const std::vector<double> &x = a.rise;
    for (size_t i = 1; i + 1 < x.size(); ++i)
        if (x[i] > x[i - 1] && x[i] >= x[i + 1])
            peaks.push_back(x[i]);
    if (peaks.empty())
        return a;
    std::nth_element(peaks.begin(), peaks.begin() + static_cast<long>(peaks.size() / 10), peaks.end(),
                     [](double p, double q) { return p > q; });
    a.level = peaks[peaks.size() / 10];
    if (!(a.level > 0))
        return a;
    // Clear: a third of the level, as the first clear attack is taken.
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] >= a.level / 3) {
            a.last_s = c.start_s + static_cast<double>(i) * c.step_s;
            if (a.first_s < 0)
                a.first_s = a.last_s;
        }
    return a;
}

namespace {

// How far from a beat an attack is that beat's.
double beat_reach(double period_s) { return std::min(0.02, period_s / 8); }

} // namespace

double first_beat_on_attacks(const attack_curve &a, double grid_s, double period_s)
{
    return grid_s + std::ceil((a.first_s - beat_reach(period_s) - grid_s) / period_s) * period_s;
}

std::vector<double> attacks_on_beats(const attack_curve &a, double grid_s, double period_s)
{
    std::vector<double> out;
    if (a.first_s < 0 || !(period_s > 0) || !(a.step_s > 0))
        return out;
    const double reach = beat_reach(period_s);
    const long n = static_cast<long>(a.rise.size());
    const double first = first_beat_on_attacks(a, grid_s, period_s);
    for (double t = first; t <= a.last_s + reach; t += period_s) {
        long from = std::max(0L, static_cast<long>(std::floor((t - reach - a.start_s) / a.step_s)));
        long to = std::min(n - 1, static_cast<long>(std::ceil((t + reach - a.start_s) / a.step_s)));
        double most = 0;
        for (long i = from; i <= to; ++i)
            most = std::max(most, a.rise[static_cast<size_t>(i)]);
        out.push_back(most);
    }
    return out;
}

namespace {

// A peak of the curve: its time and height.
struct curve_peak {
    double t = 0, v = 0;
};

// The curve's peaks from `from_s` to `to_s` that reach `floor`.
std::vector<curve_peak> peaks_between(const attack_curve &a, double from_s, double to_s, double floor)
{
    std::vector<curve_peak> out;
    const std::vector<double> &x = a.rise;
    const long n = static_cast<long>(x.size());
    long i = std::max(1L, static_cast<long>(std::ceil((from_s - a.start_s) / a.step_s)));
    const long last = std::min(n - 2, static_cast<long>(std::floor((to_s - a.start_s) / a.step_s)));
    for (; i <= last; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (x[k] >= floor && x[k] > x[k - 1] && x[k] >= x[k + 1])
            out.push_back({a.start_s + static_cast<double>(i) * a.step_s, x[k]});
    }
    return out;
}

// The run at one end of a grid's beats (`on`: each beat's attack, beat k
// at `first_s` + k `period_s`), walked from the outermost beat in.
tempo_edge edge_run(const attack_curve &a, const std::vector<double> &on, double first_s,
                    double period_s, double floor, edge_side side)
{
    tempo_edge e;
    const size_t n = on.size();
    auto index = [&](size_t k) { return side == edge_side::end ? n - 1 - k : k; };
    auto carries = [&](size_t k) { return on[index(k)] >= floor; };
    // The beats hold again at the first two in a row that carry an attack.
    size_t run = 0, hits = 0;
    while (run < n && !(carries(run) && run + 1 < n && carries(run + 1))) {
        hits += carries(run);
        ++run;
    }
    if (run < static_cast<size_t>(EDGE_MIN_BEATS) || run >= n || hits * 4 > run)
        return e;
    const double inner = first_s + static_cast<double>(index(run - 1)) * period_s;
    const double outer = first_s + static_cast<double>(index(0)) * period_s;
    e.side = side;
    e.beats = static_cast<int>(run);
    e.first_s = std::min(inner, outer);
    e.last_s = std::max(inner, outer);
    // The music still has attacks between those beats, off the grid: a
    // tempo of its own.
    size_t off = 0;
    for (const curve_peak &p : peaks_between(a, e.first_s - period_s / 2, e.last_s + period_s / 2, floor)) {
        const double from_beat = p.t - first_s - std::round((p.t - first_s) / period_s) * period_s;
        off += std::fabs(from_beat) > beat_reach(period_s);
    }
    if (off * 2 < run)
        return e;
    e.found = true;
    // Which way the music's beats move, read on the first beats of the run
    // (going out from those that hold), while they are still within a
    // quarter of a beat of the grid's: the strongest attack there, after
    // the beat (later and later going out: the music falls behind) or
    // before it. Told only when they all go one way.
    const double out = side == edge_side::end ? 1 : -1;
    int behind = 0, ahead = 0;
    for (size_t k = run; k-- > 0 && run - k <= 3;) {
        const double beat = first_s + static_cast<double>(index(k)) * period_s;
        curve_peak best{0, -1};
        for (const curve_peak &p : peaks_between(a, beat - period_s / 4, beat + period_s / 4, floor))
            if (p.v > best.v)
                best = p;
        if (best.v < 0)
            continue;
        if ((best.t - beat) * out > 0)
            ++behind;
        else
            ++ahead;
    }
    if (behind >= 2 && ahead == 0)
        e.turn = edge_turn::slower;
    else if (ahead >= 2 && behind == 0)
        e.turn = edge_turn::faster;
    return e;
}

} // namespace

tempo_edge edge_off_grid(const attack_curve &a, double grid_s, double period_s)
{
    const std::vector<double> on = attacks_on_beats(a, grid_s, period_s);
    if (on.size() < static_cast<size_t>(4 * EDGE_MIN_BEATS))
        return tempo_edge();
    std::vector<double> sorted = on;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double floor = sorted[sorted.size() / 2] * EDGE_FLOOR;
    if (!(floor > 0))
        return tempo_edge();
    const double first = first_beat_on_attacks(a, grid_s, period_s);
    const tempo_edge start = edge_run(a, on, first, period_s, floor, edge_side::start);
    const tempo_edge end = edge_run(a, on, first, period_s, floor, edge_side::end);
    if (start.found && (!end.found || start.beats > end.beats))
        return start;
    return end.found ? end : tempo_edge();
}

double share_at_least(const std::vector<double> &attacks, double floor)
{
    if (attacks.empty())
        return 0;
    size_t n = 0;
    for (double v : attacks)
        n += v >= floor;
    return static_cast<double>(n) / static_cast<double>(attacks.size());
}

namespace {

double median_of(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

} // namespace

size_t full_attacks_from(const std::vector<double> &attacks)
{
    if (attacks.size() < FULL_BEATS)
        return 0;
    const double half = median_of(attacks) / 2;
    if (!(half > 0))
        return 0;
    for (size_t i = 0; i + FULL_BEATS <= attacks.size(); ++i) {
        const std::vector<double> run(attacks.begin() + static_cast<long>(i),
                                      attacks.begin() + static_cast<long>(i + FULL_BEATS));
        if (median_of(run) < half)
            continue;
        while (attacks[i] < half)
            ++i;
        return i;
    }
    return 0;
}

double full_attacks_from_s(const attack_curve &a, double grid_s, double period_s)
{
    if (a.first_s < 0 || !(period_s > 0) || !(a.step_s > 0))
        return -1;
    const size_t i = full_attacks_from(attacks_on_beats(a, grid_s, period_s));
    return first_beat_on_attacks(a, grid_s, period_s) + static_cast<double>(i) * period_s;
}

double share_carrying_like(const std::vector<double> &chosen_attacks,
                           const std::vector<double> &attacks)
{
    if (chosen_attacks.empty())
        return 0;
    double typical = median_of(chosen_attacks);
    // A chosen tempo whose beats fall on the kicks and on the hats between
    // them by turns has half its beats empty, and a median of next to
    // nothing: its typical beat is then that of the beats that carry some.
    double sum = 0;
    for (double v : chosen_attacks)
        sum += v;
    const double some = ATTACK_FLOOR * sum / static_cast<double>(chosen_attacks.size());
    if (typical < some) {
        std::vector<double> carrying;
        for (double v : chosen_attacks)
            if (v >= some)
                carrying.push_back(v);
        typical = median_of(carrying);
    }
    return typical > 0 ? share_at_least(attacks, typical / 2) : 0;
}

bool carries_like(const std::vector<double> &chosen_attacks, const std::vector<double> &attacks)
{
    return share_carrying_like(chosen_attacks, attacks) >= MOST_BEATS;
}

misfit misfit_of(bool measured, double on_attacks, double spread_ms, double max_spread_ms,
                 drift_kind stretches)
{
    if (on_attacks < MOST_BEATS)
        return misfit::few_attacks;
    if (!measured)
        return misfit::unmeasured;
    if (!(spread_ms <= max_spread_ms))
        return misfit::wide;
    if (stretches == drift_kind::jump)
        return misfit::jump;
    if (stretches == drift_kind::scatter)
        return misfit::scatter;
    return misfit::none;
}

bool doubts_pick(double strength, bool fits, double carrying)
{
    return strength > 1 && !fits && carrying < MOST_BEATS;
}

double relation_ratio(tempo_relation r)
{
    switch (r) {
    case tempo_relation::twice: return 2.0;
    case tempo_relation::half: return 0.5;
    case tempo_relation::three_halves: return 1.5;
    case tempo_relation::two_thirds: return 2.0 / 3.0;
    case tempo_relation::same: return 1.0;
    }
    return 1.0;
}

const char *relation_name(tempo_relation r)
{
    switch (r) {
    case tempo_relation::twice: return "x2";
    case tempo_relation::half: return "/2";
    case tempo_relation::three_halves: return "x3/2";
    case tempo_relation::two_thirds: return "x2/3";
    case tempo_relation::same: return "x1";
    }
    return "x1";
}

double strongest_phase(const curve_reader &read, double duration_s, double period_s)
{
    double best = 0, best_sum = -1;
    const double step = 0.001;
    for (double phase = 0; phase < period_s; phase += step) {
        double sum = 0;
        for (double t = phase; t < duration_s; t += period_s)
            sum += read(t);
        if (sum > best_sum) {
            best_sum = sum;
            best = phase;
        }
    }
    return best;
}

half_beat_choice choose_half_beat(double strongest, double half_away)
{
    half_beat_choice h;
    if (!(strongest > 0) && !(half_away > 0))
        return h; // nothing below 1 kHz to tell them by: the curve's phase stands
    h.judged = true;
    h.moved = half_away > strongest;
    h.beats = std::max(strongest, half_away);
    h.between = std::min(strongest, half_away);
    h.doubtful = h.between >= HALF_BEAT_DOUBT * h.beats;
    return h;
}

std::string half_beat_doubt_words(const half_beat_choice &h)
{
    if (!h.doubtful)
        return "";
    return "the first beat is in doubt: the beats may be those half a beat away (beat 0 at " +
           format_number("%.3f s", h.other_first_beat_s) + "), which carry " +
           format_number("%.0f %%", 100 * h.between / h.beats) +
           " of the kick and snare attack of these";
}

double first_clear_attack(const onset_curve &c)
{
    // The curve's peaks; the strongest tenth of them share the level of the
    // song's clear attacks.
    std::vector<float> peaks;
    const std::vector<float> &v = c.values;
    for (size_t i = 1; i + 1 < v.size(); ++i)
        if (v[i] > v[i - 1] && v[i] >= v[i + 1])
            peaks.push_back(v[i]);
    if (peaks.empty())
        return -1;
    std::sort(peaks.begin(), peaks.end(), [](float a, float b) { return a > b; });
    const double level = peaks[peaks.size() / 10] / 3.0;
    if (!(level > 0))
        return -1;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] >= level)
            return c.start_s + static_cast<double>(i) * c.step_s;
    return -1;
}

double first_beat_at_or_before(double grid_s, double period_s, double attack_s)
{
    const double slack = std::min(0.03, period_s / 8);
    double k = std::floor((attack_s + slack - grid_s) / period_s);
    return grid_s + k * period_s;
}

double chart_bpm_of(double bpm) { return std::round(bpm * 1000) / 1000; }

double chart_offset_of(double offset)
{
    double v = std::round(offset * 10000) / 10000;
    return v == 0 ? 0.0 : v; // no -0
}

int pick_tempo(const std::vector<fitted_tempo> &t, tempo_rule &rule, int *favoured)
{
    auto in_range = [](double bpm) { return bpm >= CHART_MIN_BPM && bpm <= CHART_MAX_BPM; };
    auto related = [&](size_t from, double ratio) {
        int found = -1;
        for (size_t i = 0; i < t.size(); ++i)
            if (t[i].fits && std::fabs(t[i].bpm - t[from].bpm * ratio) < 0.01 * t[i].bpm)
                found = static_cast<int>(i);
        return found;
    };
    int fitting = 0, pick = -1;
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].fits) {
            ++fitting;
            if (pick < 0 || t[i].salience > t[static_cast<size_t>(pick)].salience)
                pick = static_cast<int>(i);
        }
    if (pick < 0)
        return -1;
    rule = fitting == 1 ? tempo_rule::only : tempo_rule::strongest_beats;
    for (int n = 0; n < 4; ++n) {
        const fitted_tempo &slow = t[static_cast<size_t>(pick)];
        int fast = related(static_cast<size_t>(pick), 2.0);
        if (fast < 0 || t[static_cast<size_t>(fast)].bpm > CHART_MAX_BPM)
            break;
        double between = 2 * t[static_cast<size_t>(fast)].salience - slow.salience;
        if (!(between >= slow.salience / 2))
            break;
        pick = fast;
        rule = tempo_rule::between_beats;
    }
    if (favoured)
        *favoured = pick;
    const fitted_tempo &p = t[static_cast<size_t>(pick)];
    if (!in_range(p.bpm)) {
        int other = related(static_cast<size_t>(pick), p.bpm < CHART_MIN_BPM ? 2.0 : 0.5);
        if (other >= 0 && in_range(t[static_cast<size_t>(other)].bpm)) {
            if (p.bpm < CHART_MIN_BPM && p.bpm >= BALLAD_MIN_BPM && p.backbeat) {
                rule = tempo_rule::backbeat; // a ballad: its kicks and snares say so
            } else {
                pick = other;
                rule = tempo_rule::chart_range;
            }
        }
    }
    return pick;
}

std::string tempo_rule_words(tempo_rule r)
{
    switch (r) {
    case tempo_rule::only:
        return "the only tempo whose beats fit the attacks";
    case tempo_rule::strongest_beats:
        return "its beats carry the strongest kicks and snares";
    case tempo_rule::between_beats:
        return "the beats between those of half its tempo carry kicks or snares too";
    case tempo_rule::chart_range:
        return "the tempo the attacks favour is outside 70 to 220 BPM, where charts are written";
    case tempo_rule::backbeat:
        return "its beats carry the strongest kicks and snares, by turns: a slow song's backbeat";
    }
    return "";
}

downbeat_guess guess_downbeat(const std::vector<double> &low, const std::vector<double> &high)
{
    downbeat_guess g;
    const size_t n = std::min(low.size(), high.size());
    if (n < 8)
        return g;
    // Each band's accents by position in the bar, as shares of the band's
    // whole, so that loud kicks do not drown the snares.
    double kick[4] = {0, 0, 0, 0}, snare[4] = {0, 0, 0, 0}, kicks = 0, snares = 0;
    for (size_t i = 0; i < n; ++i) {
        kick[i % 4] += std::max(0.0, low[i]);
        snare[i % 4] += std::max(0.0, high[i]);
    }
    for (int p = 0; p < 4; ++p) {
        kicks += kick[p];
        snares += snare[p];
    }
    if (!(kicks > 0))
        return g;
    for (int p = 0; p < 4; ++p) {
        kick[p] /= kicks;
        snare[p] /= snares > 0 ? snares : 1;
    }
    // The pair: the kicks', each band saying -1 .. 1 for beats 0 and 2
    // against 1 and 3. Kicks on every beat (four on the floor) leave it to
    // the snares off the pair; snares that agree with the kicks make it surer
    // (a half-time feel's snare on 3 does not, and leaves it to the kicks).
    const double even_kicks = kick[0] + kick[2] - kick[1] - kick[3];
    const double even_snares = snares > 0 ? snare[1] + snare[3] - snare[0] - snare[2] : 0;
    const bool kicks_tell = std::fabs(even_kicks) >= 0.1;
    const double even = kicks_tell ? even_kicks : even_snares;
    const int first = even >= 0 ? 0 : 1, second = first + 2;
    g.pair = std::fabs(even);
    if (kicks_tell && even_kicks * even_snares > 0)
        g.pair = std::max(g.pair, std::fabs(even_kicks + even_snares) / 2);
    g.pair = std::min(1.0, g.pair);
    g.backbeat = kicks_tell && even_kicks * even_snares > 0 && std::fabs(even_snares) >= 0.1;
    // Within the pair: the stronger kick, the snare on the other beat.
    const double toward_first =
        (kick[first] - kick[second] + snare[second] - snare[first]) / (snares > 0 ? 2 : 1) /
        std::max(1e-12, (kick[first] + kick[second] + snare[first] + snare[second]) /
                            (snares > 0 ? 2 : 1));
    g.guessed = true;
    g.sureness = std::min(1.0, std::fabs(toward_first));
    if (g.sureness >= 0.1) {
        g.position = toward_first > 0 ? first : second;
    } else {
        g.position = first;
        g.from_start = first == 0;
        g.sureness = 0;
    }
    return g;
}

settle_end settle_grid(grid_guess &g, const grid_phase &phase, const grid_pieces &pieces,
                       shift_line &line, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        if (!phase(g, round))
            return settle_end::unmeasured;
        if (!pieces(g, line))
            return settle_end::no_pieces;
        if (line.points < 3)
            return settle_end::no_slope;
        const double bpm_before = g.bpm;
        const double at_grid = line.mean_ms + line.slope_ms_per_s * (g.grid_s - line.mid_s);
        g.grid_s += at_grid / 1000.0;
        g.bpm = bpm_for_drift(g.bpm, line.slope_ms_per_s * 60.0);
        if (std::fabs(g.bpm - bpm_before) < 0.0002 && std::fabs(at_grid) < 0.5)
            return settle_end::settled;
    }
    return settle_end::rounds_out;
}
