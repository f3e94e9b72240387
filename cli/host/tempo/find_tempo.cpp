#include "tempo/find_tempo.h"

#include <algorithm>
#include <cmath>

#include "onset.h"
#include "song.h"
#include "stretches.h"

namespace {

const int MAX_ROUNDS = 8;

// A grid of one BPM through one beat, fitted to the song.
struct grid_fit {
    bool measured = false;
    double bpm = 0;
    double grid_s = 0;          // a beat of the grid
    double precision = 0;
    double strength = 0;
    double spread_ms = 0;
    drift_diagnosis sections;
    bool fits = false;
    double salience = 0;
};

onset_curve curve_of(const sp_song *song)
{
    onset_curve c;
    c.values.assign(song->onsets, song->onsets + song->onset_count);
    c.start_s = song->onset_start;
    c.step_s = song->onset_step;
    return c;
}

// The energy of the samples below `cutoff_hz` (two one-pole low-passes),
// as running totals a millisecond apart: total[k] holds the first k ms.
struct band_energy {
    std::vector<double> total;
};

band_energy band_of(const sp_song *song, double cutoff_hz)
{
    band_energy b;
    int count = 0;
    const float *x = sp_samples(song, &count);
    const int rate = sp_rate(song);
    if (!x || count <= 0 || rate <= 0)
        return b;
    const double a = std::exp(-2 * M_PI * cutoff_hz / rate);
    const int per_ms = std::max(1, rate / 1000);
    b.total.reserve(static_cast<size_t>(count / per_ms) + 2);
    b.total.push_back(0);
    double y1 = 0, y2 = 0, sum = 0;
    for (int i = 0; i < count; ++i) {
        y1 = (1 - a) * x[i] + a * y1;
        y2 = (1 - a) * y1 + a * y2;
        sum += y2 * y2;
        if ((i + 1) % per_ms == 0)
            b.total.push_back(sum);
    }
    return b;
}

// How much the band rises at each beat of a grid from `first_s` (the 50 ms
// after it against the 50 ms before), one value a beat.
std::vector<double> accents_on(const band_energy &b, double first_s, double period_s)
{
    std::vector<double> out;
    const long last = static_cast<long>(b.total.size()) - 1;
    auto energy = [&](long from, long to) {
        from = std::max(0L, std::min(from, last));
        to = std::max(0L, std::min(to, last));
        return b.total[static_cast<size_t>(to)] - b.total[static_cast<size_t>(from)];
    };
    const long w = std::max(1L, std::min(50L, std::lround(period_s * 1000 / 3)));
    for (double t = first_s; t * 1000 + w < last; t += period_s) {
        if (t < 0) {
            out.push_back(0); // before the music: nothing, but still counted
            continue;
        }
        long at_ms = std::lround(t * 1000);
        out.push_back(std::max(0.0, energy(at_ms, at_ms + w) - energy(at_ms - w, at_ms)));
    }
    return out;
}

// The mean kick and snare attack on a grid's beats.
double salience_of(const band_energy &body, double grid_s, double period_s)
{
    std::vector<double> a = accents_on(body, grid_s - std::floor(grid_s / period_s) * period_s, period_s);
    double sum = 0;
    for (double v : a)
        sum += v;
    return a.empty() ? 0 : sum / static_cast<double>(a.size());
}

timing grid_timing(double bpm, double grid_s)
{
    timing t;
    double period = 60.0 / bpm;
    // Beat 0 at the grid's first beat in the music.
    t.offset = -(grid_s - std::floor(grid_s / period) * period);
    t.bpms.push_back({0, bpm});
    return t;
}

double last_beat_of(const timing &t, double duration)
{
    return std::ceil((duration + t.offset) * t.bpms[0].value / 60.0) + 1;
}

// The whole song measured on the grid: false when the library finds nothing.
bool measure_grid(sp_song *song, const timing &t, double duration, grid_fit &f)
{
    std::vector<double> beats = heard_beat_times(t, duration, last_beat_of(t, duration));
    if (beats.size() < 16 ||
        sp_measure(song, beats.data(), static_cast<int>(beats.size()), t.offset) != 0 ||
        sp_choice_count(song) < 1)
        return false;
    f.grid_s = -sp_choice_offset(song, 0);
    f.strength = sp_choice_strength(song, 0);
    f.spread_ms = sp_choice_spread(song, 0, 1) - sp_choice_spread(song, 0, 0);
    return true;
}

// Measures the grid of `bpm` and corrects it from the slope of its
// stretches' shifts until the BPM stands still.
grid_fit fit_grid(sp_song *song, const curve_reader &read, const band_energy &body, double bpm,
                  double duration, double max_spread_ms)
{
    grid_fit f;
    f.bpm = bpm;
    f.grid_s = strongest_phase(read, duration, 60.0 / bpm);
    f.salience = salience_of(body, f.grid_s, 60.0 / bpm);
    shift_line line;
    for (int round = 0; round < MAX_ROUNDS; ++round) {
        if (!measure_grid(song, grid_timing(f.bpm, f.grid_s), duration, f))
            return f;
        timing t = grid_timing(f.bpm, f.grid_s);
        stretch_report r = examine_stretches(song, t, last_beat_of(t, duration), duration, 0,
                                             max_spread_ms);
        if (r.segments.empty())
            break; // too short to cut: the whole song's measurement stands
        line = fit_shift_line(r.segments[0].stretches);
        f.sections = r.segments[0].diagnosis;
        if (line.points < 3)
            break;
        // Attacks later and later: the beats come too fast.
        double bpm_before = f.bpm;
        double at_grid = line.mean_ms + line.slope_ms_per_s * (f.grid_s - line.mid_s);
        f.grid_s += at_grid / 1000.0;
        f.bpm = bpm_for_drift(f.bpm, line.slope_ms_per_s * 60.0);
        if (std::fabs(f.bpm - bpm_before) < 0.0002 && std::fabs(at_grid) < 0.5)
            break;
    }
    f.bpm = std::round(f.bpm * 1000) / 1000;
    if (!measure_grid(song, grid_timing(f.bpm, f.grid_s), duration, f))
        return f;
    f.measured = true;
    timing t = grid_timing(f.bpm, f.grid_s);
    stretch_report r =
        examine_stretches(song, t, last_beat_of(t, duration), duration, 0, max_spread_ms);
    if (!r.segments.empty()) {
        f.sections = r.segments[0].diagnosis;
        line = fit_shift_line(r.segments[0].stretches);
    }
    f.precision = std::max(0.0005, f.bpm * line.slope_error_ms_per_s / 1000.0);
    f.fits = f.spread_ms <= max_spread_ms && f.sections.kind != drift_kind::jump &&
             f.sections.kind != drift_kind::scatter;
    f.salience = salience_of(body, f.grid_s, 60.0 / f.bpm);
    return f;
}

} // namespace

tempo_result find_tempo(sp_song *song, double max_spread_ms)
{
    tempo_result out;
    const onset_curve c = curve_of(song);
    const double duration = sp_duration(song);
    const curve_reader read = [song](double t) { return at(song, t); };
    const std::vector<tempo_candidate> candidates = tempo_candidates(c, 3);
    // Kicks and snares pass below 1 kHz; hi-hats hardly do.
    const band_energy body = band_of(song, 1000);
    if (candidates.empty()) {
        out.doubt = tempo_doubt::no_period;
        return out;
    }
    // Each period found, with twice and half it; the strongest also with
    // three against two both ways. Each fitted by measuring it.
    std::vector<grid_fit> fits;
    auto fit_new = [&](double bpm) {
        if (bpm < MIN_TEMPO_BPM || bpm > MAX_TEMPO_BPM)
            return;
        for (const grid_fit &f : fits)
            if (std::fabs(f.bpm - bpm) < 0.01 * bpm)
                return;
        fits.push_back(fit_grid(song, read, body, bpm, duration, max_spread_ms));
    };
    for (size_t i = 0; i < candidates.size(); ++i) {
        size_t at = fits.size();
        fit_new(candidates[i].bpm);
        double from = fits.size() > at && fits[at].measured ? fits[at].bpm : candidates[i].bpm;
        fit_new(from * 2);
        fit_new(from / 2);
        if (i == 0) {
            fit_new(from * 1.5);
            fit_new(from * 2 / 3);
        }
    }
    std::vector<fitted_tempo> scored;
    for (const grid_fit &f : fits)
        scored.push_back({f.bpm, f.fits, f.salience});
    int pick = pick_tempo(scored, out.rule);
    if (pick < 0) {
        // Nothing fits: the best measured grid says how far the song is from
        // a steady tempo.
        const grid_fit *best = nullptr;
        for (const grid_fit &f : fits)
            if (f.measured && (!best || f.spread_ms < best->spread_ms))
                best = &f;
        if (!best) {
            out.doubt = tempo_doubt::no_fit;
            return out;
        }
        pick = static_cast<int>(best - fits.data());
        out.doubt = best->sections.kind == drift_kind::jump      ? tempo_doubt::jump
                    : best->sections.kind == drift_kind::scatter ? tempo_doubt::scatter
                                                                 : tempo_doubt::wide;
    }
    const grid_fit &chosen = fits[static_cast<size_t>(pick)];
    const double period = 60.0 / chosen.bpm;
    out.found = true;
    out.steady = chosen.fits;
    out.bpm = chosen.bpm;
    out.bpm_precision = chosen.precision;
    out.strength = chosen.strength;
    out.spread_ms = chosen.spread_ms;
    out.sections = chosen.sections;
    out.first_attack_s = first_clear_attack(c);
    out.first_beat_s = first_beat_at_or_before(chosen.grid_s, period,
                                               out.first_attack_s < 0 ? chosen.grid_s
                                                                      : out.first_attack_s);
    out.offset = -out.first_beat_s;
    out.downbeat = guess_downbeat(accents_on(band_of(song, 150), out.first_beat_s, period));

    const tempo_relation related[] = {tempo_relation::twice, tempo_relation::half,
                                      tempo_relation::three_halves, tempo_relation::two_thirds};
    for (tempo_relation rel : related) {
        double bpm = chosen.bpm * relation_ratio(rel);
        if (bpm < MIN_TEMPO_BPM || bpm > MAX_TEMPO_BPM)
            continue;
        const grid_fit *known = nullptr;
        for (const grid_fit &f : fits)
            if (f.measured && std::fabs(f.bpm - bpm) < 0.01 * bpm)
                known = &f;
        grid_fit fresh;
        if (!known) {
            fresh = fit_grid(song, read, body, bpm, duration, max_spread_ms);
            known = &fresh;
        }
        tempo_alternative a;
        a.relation = rel;
        a.bpm = known->measured ? known->bpm : std::round(bpm * 1000) / 1000;
        a.fits = known->fits;
        a.strength = chosen.salience > 0 ? known->salience / chosen.salience : 0;
        out.alternatives.push_back(a);
    }
    return out;
}
