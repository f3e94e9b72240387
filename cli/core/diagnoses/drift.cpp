/*
 * Diagnoses how per-stretch timing shifts disagree. measured_points keeps the measured, finite
 * shifts, sorted by stretch midpoint. diagnose_stretches compares three patterns and keeps one
 * whose rms residual is small enough and whose change is large enough: the least-squares line from
 * fit_shift_line, the best two-level split, and the plain mean. bpm_for_drift turns a drift slope
 * into a corrected BPM.
 */
#include "diagnoses/drift.h"

#include <algorithm>
#include <cmath>

namespace {

// `start` is the stretch's own start time, kept so a jump is reported where its later level begins
// rather than at a midpoint.
struct point {
    double t;    // s: middle of the stretch
    double y;    // ms
    double beat; // first beat
    double start;
};

// Sets `mean` over points [from, to) and returns the sum of squared deviations, not a root;
// callers divide by the point count and take the root. Needs from < to.
double rms_around_mean(const std::vector<point> &p, size_t from, size_t to, double &mean)
{
    mean = 0;
    for (size_t i = from; i < to; ++i)
        mean += p[i].y;
    mean /= static_cast<double>(to - from);
    double ss = 0;
    for (size_t i = from; i < to; ++i)
        ss += (p[i].y - mean) * (p[i].y - mean);
    return ss;
}

std::vector<point> measured_points(const std::vector<stretch_shift> &s)
{
    std::vector<point> p;
    for (const stretch_shift &x : s)
        if (x.measured && std::isfinite(x.shift_ms))
            p.push_back({0.5 * (x.start_s + x.end_s), x.shift_ms, x.first_beat, x.start_s});
    // Sorting by midpoint makes index order time order, which the span p.back().t - p.front().t
    // and the split search rely on.
    std::sort(p.begin(), p.end(), [](const point &a, const point &b) { return a.t < b.t; });
    return p;
}

} // namespace

shift_line fit_shift_line(const std::vector<stretch_shift> &s)
{
    shift_line line;
    const std::vector<point> p = measured_points(s);
    const size_t n = p.size();
    line.points = static_cast<int>(n);
    if (n == 0)
        return line;
    double mean = 0, tm = 0;
    for (const point &q : p) {
        mean += q.y;
        tm += q.t;
    }
    mean /= n;
    tm /= n;
    double sxy = 0, sxx = 0;
    for (const point &q : p) {
        sxy += (q.t - tm) * (q.y - mean);
        sxx += (q.t - tm) * (q.t - tm);
    }
    double slope = sxx > 0 ? sxy / sxx : 0; // ms per second
    double ss_line = 0;
    for (const point &q : p) {
        double r = q.y - (mean + slope * (q.t - tm));
        ss_line += r * r;
    }
    line.mid_s = tm;
    line.mean_ms = mean;
    line.slope_ms_per_s = slope;
    line.rms_ms = std::sqrt(ss_line / n);
    if (n > 2 && sxx > 0)
        line.slope_error_ms_per_s = std::sqrt(ss_line / (n - 2) / sxx);
    return line;
}

drift_diagnosis diagnose_stretches(const std::vector<stretch_shift> &s, double fit_ms,
                                   double min_change_ms)
{
    drift_diagnosis d;
    const std::vector<point> p = measured_points(s);
    d.stretches = static_cast<int>(p.size());
    const size_t n = p.size();
    if (n < 4)
        return d;

    double mean = 0;
    double ss_const = rms_around_mean(p, 0, n, mean);
    d.scatter_ms = std::sqrt(ss_const / n);

    // A straight line through the shifts against time.
    const shift_line line = fit_shift_line(s);
    double slope = line.slope_ms_per_s;
    double rms_line = line.rms_ms;
    // The total change the line predicts across the measured span: 0.1 ms/s over midpoints 60 s
    // apart is 6 ms.
    double line_change = std::fabs(slope) * (p.back().t - p.front().t);

    // Two levels, split where they fit best (at least two stretches a side).
    double best_ss = INFINITY, jump = 0;
    size_t at = 0;
    // k is the first index of the later level; it runs 2 .. n-2 so each side keeps two points, and
    // n = 4 tries only k = 2.
    for (size_t k = 2; k + 2 <= n; ++k) {
        double m1 = 0, m2 = 0;
        double ss = rms_around_mean(p, 0, k, m1) + rms_around_mean(p, k, n, m2);
        if (ss < best_ss) {
            best_ss = ss;
            jump = m2 - m1;
            at = k;
        }
    }
    double rms_step = std::sqrt(best_ss / n);

    // A scatter of 9 ms with fit_ms 2 allows 3 ms rms, so noisy songs are judged against their own
    // spread.
    double good = std::max(fit_ms, d.scatter_ms / 3.0);
    bool line_fits = rms_line <= good && line_change >= min_change_ms;
    bool step_fits = at > 0 && rms_step <= good && std::fabs(jump) >= min_change_ms;
    if (d.scatter_ms <= fit_ms / 2 && !line_fits && !step_fits)
        return d; // the stretches agree
    if (line_fits && (!step_fits || rms_line <= rms_step)) {
        d.kind = drift_kind::drift;
        d.slope_ms_per_min = slope * 60.0;
        d.slope_error_ms_per_min = 60.0 * line.slope_error_ms_per_s;
        d.residual_ms = rms_line;
    } else if (step_fits) {
        d.kind = drift_kind::jump;
        d.jump_ms = jump;
        d.jump_at_s = p[at].start;
        d.jump_beat = p[at].beat;
        d.residual_ms = rms_step;
    } else {
        d.kind = drift_kind::scatter;
        d.residual_ms = d.scatter_ms;
    }
    return d;
}

// A shift growing by s ms per minute puts beats s/60000 of the time ahead of the attacks, so the
// BPM is divided by 1 + s/60000: 120 BPM drifting +6 ms/min becomes about 119.988.
double bpm_for_drift(double bpm, double slope_ms_per_min)
{
    return bpm / (1.0 + slope_ms_per_min / 60000.0);
}

const char *drift_kind_name(drift_kind k)
{
    switch (k) {
    case drift_kind::drift: return "drift";
    case drift_kind::jump: return "jump";
    case drift_kind::scatter: return "scatter";
    case drift_kind::none: return "none";
    }
    return "none";
}
