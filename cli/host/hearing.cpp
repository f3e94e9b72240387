#include "hearing.h"

#include <algorithm>
#include <cmath>

#include "onset.h"

namespace {

// The library reads each beat's profile this much early (s), for the lead
// with which an attack is heard; the program's reading matches its map.
const double READ_EARLY = 0.0015;
const int HALF = HEARD_LAGS / 2;
// A grid's place is clear when its lines' attacks stand this many times
// further above the median of the lags around them than the lags typically
// lie from it.
const double CLEAR = 6;
const int GROUP = 8;                 // beats per section
const double MOST_AGREE = 0.6;       // share of sections that must pick the same line
const int FEWEST_SECTIONS = 4;
// The cycle is read at this many points for each of its own: an attack's
// peak in the onset curve is a few ms wide, narrower than a point of a slow
// song's beat (17 ms at 72 BPM), and read at the points alone it is seen or
// missed by where it happens to fall between two of them.
const int FINE = 16;
const int FINE_POINTS = CYCLE_POINTS * FINE;

double onset(const sp_song *song, double t) { return at(song, t - READ_EARLY); }

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
    return v[i];
}

// The length of beat `i`: to the next beat, or the one before it for the last.
double beat_length(const std::vector<double> &beats, size_t i)
{
    if (i + 1 < beats.size())
        return beats[i + 1] - beats[i];
    return i > 0 ? beats[i] - beats[i - 1] : 0;
}

// The sum of the onset curve over beats [from, to) on every line of the
// grid, `lag_ms` after the lines' place.
double grid_sum(const sp_song *song, const std::vector<double> &beats, size_t from, size_t to,
                double beat_s, int parts, double place_s, double lag_ms)
{
    double sum = 0;
    for (size_t b = from; b < to; ++b)
        for (int j = 0; j < parts; ++j)
            sum += onset(song, beats[b] + place_s + j * beat_s / parts + lag_ms / 1000.0);
    return sum;
}

// The lag (ms, within half a line's spacing) where the grid's lines hold the
// most over beats [from, to), to a tenth of a millisecond; NaN when it is
// not clearly above the median of the lags.
double grid_lag(const sp_song *song, const std::vector<double> &beats, size_t from, size_t to,
                double beat_s, int parts, double place_s)
{
    const int reach = static_cast<int>(std::floor(500.0 * beat_s / parts)) - 1;
    if (reach < 3)
        return NAN;
    std::vector<double> sums;
    for (int k = -reach; k <= reach; ++k)
        sums.push_back(grid_sum(song, beats, from, to, beat_s, parts, place_s, k));
    size_t best = static_cast<size_t>(std::max_element(sums.begin(), sums.end()) - sums.begin());
    // Clear: far above how the sums wander around their median (dense music
    // keeps the onset curve high everywhere, so a ratio to the median is no
    // measure there).
    const double median = percentile(sums, 0.5);
    std::vector<double> wander;
    for (double x : sums)
        wander.push_back(std::fabs(x - median));
    if (best == 0 || best + 1 == sums.size() || !(sums[best] - median > CLEAR * percentile(wander, 0.5)))
        return NAN;
    double left = sums[best - 1], top = sums[best], right = sums[best + 1];
    double l = left - 2 * top + right;
    double correction = l < 0 ? (left - right) * 0.5 / l : 0;
    return static_cast<double>(best) - reach + correction;
}

} // namespace

heard_profile hear_around(const sp_song *song, const std::vector<double> &beats, double beat_ms)
{
    heard_profile h;
    h.beat_ms = beat_ms;
    if (!song || beats.empty())
        return h;
    h.beats = static_cast<int>(beats.size());
    h.lags.assign(HEARD_LAGS, 0.0);
    h.cycle.assign(CYCLE_POINTS, 0.0);
    std::vector<double> fine(FINE_POINTS, 0.0);
    const double n = static_cast<double>(beats.size());
    for (size_t i = 0; i < beats.size(); ++i) {
        for (int k = 0; k < HEARD_LAGS; ++k)
            h.lags[static_cast<size_t>(k)] += onset(song, beats[i] + (k - HALF) / 1000.0) / n;
        double length = beat_length(beats, i);
        for (int f = 0; f < FINE_POINTS; ++f)
            fine[static_cast<size_t>(f)] += onset(song, beats[i] + length * f / FINE_POINTS) / n;
    }
    // Each point of the cycle holds the top of the mean curve within half a
    // point either way, wherever between two points it falls.
    for (int p = 0; p < CYCLE_POINTS; ++p)
        for (int d = -FINE / 2; d < FINE / 2; ++d)
            h.cycle[static_cast<size_t>(p)] = std::max(
                h.cycle[static_cast<size_t>(p)],
                fine[static_cast<size_t>(((p * FINE + d) % FINE_POINTS + FINE_POINTS) % FINE_POINTS)]);
    // The curve's level over the beats' span, one value every 5 ms.
    std::vector<double> level;
    for (double t = beats.front(); t <= beats.back(); t += 0.005)
        level.push_back(onset(song, t));
    h.onset_median = percentile(level, 0.5);
    h.onset_high = percentile(level, 0.95);
    return h;
}

heard_rows heard_rows_of(const sp_song *song, const std::vector<double> &beats)
{
    heard_rows r;
    r.lags = HEARD_LAGS;
    r.times = beats;
    r.values.assign(beats.size() * HEARD_LAGS, 0.0f);
    for (size_t b = 0; song && b < beats.size(); ++b) {
        float *row = &r.values[b * HEARD_LAGS];
        float largest = 0;
        for (int k = 0; k < HEARD_LAGS; ++k) {
            row[k] = static_cast<float>(onset(song, beats[b] + (k - HALF) / 1000.0));
            largest = std::max(largest, row[k]);
        }
        if (largest > 0)
            for (int k = 0; k < HEARD_LAGS; ++k)
                row[k] /= largest;
    }
    return r;
}

bool measure_on_subdivision(const sp_song *song, const std::vector<double> &beats, double beat_s,
                            double current_offset, const beat_grid &grid, library_choice &choice,
                            subdivision_reading &reading)
{
    const int parts = grid.parts;
    if (!song || parts < 2 || !(beat_s > 0) || beats.size() < static_cast<size_t>(GROUP * FEWEST_SECTIONS))
        return false;
    // The grid's place from the cycle, then to the millisecond from every line.
    const double rough = grid.phase * beat_s / CYCLE_POINTS;
    const double lag = grid_lag(song, beats, 0, beats.size(), beat_s, parts, rough);
    if (std::isnan(lag))
        return false;
    const double place = rough + lag / 1000.0;
    // Section by section: where the lines sit, and which line is strongest.
    std::vector<int> votes(static_cast<size_t>(parts), 0);
    std::vector<double> line_sums(static_cast<size_t>(parts), 0.0);
    std::vector<double> local;
    int sections = 0;
    for (size_t from = 0; from + GROUP <= beats.size(); from += GROUP, ++sections) {
        double l = grid_lag(song, beats, from, from + GROUP, beat_s, parts, place);
        if (!std::isnan(l))
            local.push_back(l);
        std::vector<double> lines(static_cast<size_t>(parts), 0.0);
        for (size_t b = from; b < from + GROUP; ++b)
            for (int j = 0; j < parts; ++j)
                lines[static_cast<size_t>(j)] += onset(song, beats[b] + place + j * beat_s / parts);
        size_t top = static_cast<size_t>(std::max_element(lines.begin(), lines.end()) - lines.begin());
        ++votes[top];
        for (int j = 0; j < parts; ++j)
            line_sums[static_cast<size_t>(j)] += lines[static_cast<size_t>(j)];
    }
    size_t chosen = static_cast<size_t>(std::max_element(votes.begin(), votes.end()) - votes.begin());
    reading.agreement = static_cast<double>(votes[chosen]) / sections;
    if (sections < FEWEST_SECTIONS || reading.agreement < MOST_AGREE || local.size() < static_cast<size_t>(FEWEST_SECTIONS))
        return false;
    std::vector<double> others = line_sums;
    others.erase(others.begin() + static_cast<long>(chosen));
    double next = *std::max_element(others.begin(), others.end());
    reading.used = true;
    reading.parts = parts;
    reading.standing_out = next > 0 ? line_sums[chosen] / next : 0;
    // The chosen line's place after the beats, the nearer way round.
    double shift_s = std::remainder(place + static_cast<double>(chosen) * beat_s / parts, beat_s);
    choice.library_shift_ms = 1000.0 * shift_s;
    choice.library_offset = current_offset - shift_s;
    choice.strength = reading.agreement;
    // Each section's lag is counted from the place found for the whole song.
    choice.spread_low_ms = percentile(local, 0.1);
    choice.spread_high_ms = percentile(local, 0.9);
    return true;
}
