#include "judging/heard.h"

#include <algorithm>
#include <cmath>

#include "reports/explain.h"

namespace {

// The cycle's peak must stand this far above its median for the attacks to
// gather anywhere in the beat.
const double GATHERS = 1.25;
// Every line of a grid carries attacks at least this share of the
// strongest's height above the median.
const double LINE_SHARE = 0.6;
// Points this far (or nearer) from a grid line belong to its attack.
const int OFF_LINE = 2;
// The onset curve's 95th percentile against its median: below this the
// music holds no sharp attacks.
const double SHARP = 1.6;
// The lags the library measures around each beat (ms).
const double MEASURED_REACH = 100;

double median_of(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The cycle's value near a point: the largest within one point either way
// (an attack between two points shows on both).
double near(const std::vector<double> &cycle, int point)
{
    const int n = static_cast<int>(cycle.size());
    double best = 0;
    for (int d = -1; d <= 1; ++d)
        best = std::max(best, cycle[static_cast<size_t>(((point + d) % n + n) % n)]);
    return best;
}

} // namespace

beat_grid strongest_grid(const std::vector<double> &cycle)
{
    beat_grid g;
    if (cycle.size() != static_cast<size_t>(CYCLE_POINTS))
        return g;
    const double median = median_of(cycle);
    const double peak = *std::max_element(cycle.begin(), cycle.end());
    if (!(peak > GATHERS * median) || !(peak > 0))
        return g;
    for (int parts : {4, 3, 2, 1}) {
        const int step = CYCLE_POINTS / parts;
        // The phase where the grid's lines hold the most, nearest the beat;
        // of two that reach the same attacks, the one right on them.
        int best_phase = 0;
        double best_sum = -1;
        for (int p = -step / 2 + 1; p <= step / 2; ++p) {
            double sum = 0;
            for (int j = 0; j < parts; ++j)
                sum += near(cycle, p + j * step) + cycle[static_cast<size_t>(((p + j * step) % CYCLE_POINTS + CYCLE_POINTS) % CYCLE_POINTS)];
            if (sum > best_sum) {
                best_sum = sum;
                best_phase = p;
            }
        }
        std::vector<double> heights;
        for (int j = 0; j < parts; ++j)
            heights.push_back(near(cycle, best_phase + j * step));
        const double lowest = *std::min_element(heights.begin(), heights.end());
        if (parts > 1 && !(lowest - median >= LINE_SHARE * (peak - median)))
            continue;
        // Nothing off the grid's lines comes near them: else the attacks
        // gather nowhere steady (a BPM far off gives peaks all through).
        double off = median;
        for (int i = 0; i < CYCLE_POINTS; ++i) {
            int from_line = ((i - best_phase) % step + step) % step;
            if (std::min(from_line, step - from_line) > OFF_LINE)
                off = std::max(off, cycle[static_cast<size_t>(i)]);
        }
        if (!(off - median < LINE_SHARE * (lowest - median)))
            continue;
        g.parts = parts;
        g.phase = best_phase;
        g.heights = heights;
        double mean = 0;
        for (double h : heights)
            mean += h / parts;
        g.contrast = median > 0 ? mean / median : 0;
        std::vector<double> sorted = heights;
        std::sort(sorted.begin(), sorted.end(), std::greater<double>());
        g.standing_out = parts > 1 && sorted[1] > median ? (sorted[0] - median) / (sorted[1] - median) : 0;
        return g;
    }
    return g;
}

failure_about_result judge_failure(const failure_evidence &e)
{
    failure_about_result f;
    f.beats = e.beats;
    f.decoded_s = e.decoded_s;
    f.expected_s = e.expected_s;
    f.pattern = e.pattern;
    if (decoded_short(e.decoded_s, e.expected_s)) {
        f.kind = failure_kind::too_little_audio;
        return f;
    }
    if (e.beats < FEWEST_BEATS) {
        f.kind = failure_kind::too_few_beats;
        return f;
    }
    if (e.loudest < SILENT_LEVEL) {
        f.kind = failure_kind::silent;
        return f;
    }
    const heard_profile &h = e.heard;
    beat_grid g = strongest_grid(h.cycle);
    // Attacks that gather on a grid are attacks, however dense the music.
    if (g.parts == 0 && h.beats > 0 && !(h.onset_high > SHARP * h.onset_median)) {
        f.kind = failure_kind::no_attacks;
        return f;
    }
    if (g.parts > 1) {
        f.kind = failure_kind::every_subdivision;
        f.parts = g.parts;
        f.standing_out = g.standing_out;
        return f;
    }
    if (g.parts > 0 && h.beat_ms > 0) {
        // The strongest line, as a lag from the beat (the nearer way round).
        size_t top = static_cast<size_t>(
            std::max_element(g.heights.begin(), g.heights.end()) - g.heights.begin());
        double point = g.phase + static_cast<double>(top) * CYCLE_POINTS / g.parts;
        double ms = std::remainder(point / CYCLE_POINTS, 1.0) * h.beat_ms;
        if (std::fabs(ms) > MEASURED_REACH) {
            f.kind = failure_kind::far_from_beats;
            f.far_ms = ms;
            return f;
        }
    }
    if (!e.pattern.empty()) {
        f.kind = failure_kind::sections_disagree;
        return f;
    }
    if (g.parts > 0) {
        f.kind = failure_kind::faint;
        f.contrast = g.contrast;
        return f;
    }
    f.kind = failure_kind::nowhere_steady;
    return f;
}
