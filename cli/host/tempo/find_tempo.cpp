#include "tempo/find_tempo.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
    std::vector<double> attacks; // the attack at each of its beats in the music
    double on_attacks = 0;       // the share of its beats that carry one
    std::vector<double> body;    // the kick and snare attack at each of them
    bool other_half = false;     // started half a beat from the onset curve's strongest phase
    bool halves_judged = false;  // the half beat with more kicks and snares taken, if it fits
};

onset_curve curve_of(const sp_song *song)
{
    onset_curve c;
    c.values.assign(song->onsets, song->onsets + song->onset_count);
    c.start_s = song->onset_start;
    c.step_s = song->onset_step;
    return c;
}

// The bands' two one-pole low-passes each (coefficients k and a) and the
// sums of their energies so far.
struct band_filters {
    double k = 0, a = 0;
    double k1 = 0, k2 = 0, a1 = 0, a2 = 0, kicks = 0, body = 0, high = 0;
};

// The filters on through `n` samples. A function of its own, so that the
// filters stay in registers while it runs: the loop that calls it keeps
// them in memory across its calls.
__attribute__((noinline)) band_filters filtered(band_filters f, const float *x, int n)
{
    const double k = f.k, a = f.a;
    double k1 = f.k1, k2 = f.k2, a1 = f.a1, a2 = f.a2, kicks = f.kicks, body = f.body,
           high = f.high;
    for (int i = 0; i < n; ++i) {
        k1 = (1 - k) * x[i] + k * k1;
        k2 = (1 - k) * k1 + k * k2;
        a1 = (1 - a) * x[i] + a * a1;
        a2 = (1 - a) * a1 + a * a2;
        kicks += k2 * k2;
        body += a2 * a2;
        high += (x[i] - a2) * (x[i] - a2);
    }
    f.k1 = k1, f.k2 = k2, f.a1 = a1, f.a2 = a2, f.kicks = kicks, f.body = body, f.high = high;
    return f;
}

} // namespace

// All three below their cutoffs through two one-pole low-passes, in one pass.
song_bands bands_of(const sp_song *song)
{
    song_bands b;
    int count = 0;
    const float *x = sp_samples(song, &count);
    const int rate = sp_rate(song);
    if (!x || count <= 0 || rate <= 0)
        return b;
    const size_t ms = static_cast<size_t>(static_cast<long long>(count) * 1000 / rate) + 2;
    for (band_energy *e : {&b.kicks, &b.body, &b.high}) {
        e->total.reserve(ms);
        e->total.push_back(0);
    }
    band_filters f;
    f.k = std::exp(-2 * M_PI * 150 / rate);
    f.a = std::exp(-2 * M_PI * 1000 / rate);
    // The end of each millisecond, as a sample count: rates that are not
    // whole thousands (44.1 kHz) must not stretch the milliseconds. A
    // millisecond ends at its end or, should that be no further on, at the
    // next sample.
    long long done = 1, end = (static_cast<long long>(rate) + 500) / 1000;
    for (int i = 0; i < count;) {
        const long long stop = std::max<long long>(i + 1, end);
        const int upto = static_cast<int>(std::min<long long>(stop, count));
        f = filtered(f, x + i, upto - i);
        i = upto;
        if (i < stop)
            break; // the song ends inside the millisecond
        b.kicks.total.push_back(f.kicks);
        b.body.total.push_back(f.body);
        b.high.total.push_back(f.high);
        ++done;
        end = (done * rate + 500) / 1000;
    }
    return b;
}

namespace {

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

// The kick and snare attack on each of a grid's beats within the music
// (from its first clear attack to its last).
std::vector<double> body_accents(const band_energy &body, const attack_curve &a, double grid_s,
                                 double period_s)
{
    if (a.first_s < 0)
        return {};
    const double reach = 0.02;
    const double first = grid_s + std::ceil((a.first_s - reach - grid_s) / period_s) * period_s;
    std::vector<double> v = accents_on(body, first, period_s);
    const double beats = std::floor((a.last_s + reach - first) / period_s) + 1;
    if (beats >= 0 && v.size() > static_cast<size_t>(beats))
        v.resize(static_cast<size_t>(beats));
    return v;
}

} // namespace

band_energy body_band(const sp_song *song) { return bands_of(song).body; }

double salience_between(const band_energy &body, double grid_s, double period_s, double from_s,
                        double to_s)
{
    const double first = grid_s + std::ceil((from_s - grid_s) / period_s) * period_s;
    std::vector<double> a = accents_on(body, first, period_s);
    const double beats = std::floor((to_s - first) / period_s) + 1;
    if (beats >= 0 && a.size() > static_cast<size_t>(beats))
        a.resize(static_cast<size_t>(beats));
    double sum = 0;
    for (double v : a)
        sum += v;
    return a.empty() ? 0 : sum / static_cast<double>(a.size());
}

namespace {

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
// stretches' shifts until the BPM stands still. It starts from the onset
// curve's strongest phase, or half a beat from it (`other_half`).
grid_fit fit_grid(sp_song *song, const curve_reader &read, const attack_curve &song_attacks,
                  const band_energy &body, double bpm, double duration, double max_spread_ms,
                  bool other_half = false)
{
    grid_fit f;
    f.bpm = bpm;
    f.other_half = other_half;
    const double period = 60.0 / bpm;
    // The measuring below keeps to the half of the beat it starts on: it
    // reaches less than half a beat either way.
    f.grid_s = strongest_phase(read, duration, period) + (other_half ? period / 2 : 0);
    f.salience = salience_of(body, f.grid_s, period);
    // A grid on which few beats land on attacks (every second or third one)
    // is no tempo, however well its sections may agree: not worth measuring.
    // The BPM here is good to a few hundredths, enough for its beats to stay
    // within reach of the attacks they carry; the bar is lower than a fit's.
    f.attacks = attacks_on_beats(song_attacks, f.grid_s, 60.0 / f.bpm);
    f.on_attacks = share_at_least(f.attacks, song_attacks.level * ATTACK_FLOOR);
    if (f.on_attacks < MOST_BEATS * 0.75) {
        f.body = body_accents(body, song_attacks, f.grid_s, 60.0 / f.bpm);
        return f;
    }
    // The phase from the whole song measured on the grid, the slope from
    // its stretches; a song too short to cut keeps the whole song's
    // measurement.
    const grid_phase phase = [&](grid_guess &g, int) {
        if (!measure_grid(song, grid_timing(g.bpm, g.grid_s), duration, f))
            return false;
        g.grid_s = f.grid_s;
        return true;
    };
    const grid_pieces pieces = [&](const grid_guess &g, shift_line &line) {
        timing t = grid_timing(g.bpm, g.grid_s);
        stretch_report r = examine_stretches(song, t, last_beat_of(t, duration), duration, 0,
                                             max_spread_ms);
        if (r.segments.empty())
            return false;
        line = fit_shift_line(r.segments[0].stretches);
        f.sections = r.segments[0].diagnosis;
        return true;
    };
    shift_line line;
    grid_guess g{f.bpm, f.grid_s};
    const settle_end end = settle_grid(g, phase, pieces, line, MAX_ROUNDS);
    f.bpm = g.bpm;
    f.grid_s = g.grid_s;
    if (end == settle_end::unmeasured)
        return f;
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
    f.attacks = attacks_on_beats(song_attacks, f.grid_s, 60.0 / f.bpm);
    f.on_attacks = share_at_least(f.attacks, song_attacks.level * ATTACK_FLOOR);
    f.fits = f.spread_ms <= max_spread_ms && f.sections.kind != drift_kind::jump &&
             f.sections.kind != drift_kind::scatter && f.on_attacks >= MOST_BEATS;
    f.salience = salience_of(body, f.grid_s, 60.0 / f.bpm);
    f.body = body_accents(body, song_attacks, f.grid_s, 60.0 / f.bpm);
    return f;
}

} // namespace

tempo_result find_tempo(sp_song *song, double max_spread_ms)
{
    return find_tempo(song, bands_of(song), max_spread_ms);
}

tempo_result find_tempo(sp_song *song, const song_bands &bands, double max_spread_ms)
{
    tempo_result out;
    const onset_curve c = curve_of(song);
    const double duration = sp_duration(song);
    const curve_reader read = [song](double t) { return at(song, t); };
    const std::vector<tempo_candidate> candidates = tempo_candidates(c, 3);
    // Kicks and snares pass below 1 kHz; hi-hats hardly do.
    const band_energy &body = bands.body;
    const attack_curve song_attacks = attacks_of(c);
    if (candidates.empty()) {
        out.doubt = tempo_doubt::no_period;
        return out;
    }
    auto fit = [&](double bpm, bool other_half = false) {
        return fit_grid(song, read, song_attacks, body, bpm, duration, max_spread_ms, other_half);
    };
    // Each period found, with twice and half it; the strongest also with
    // three against two both ways. Each fitted by measuring it.
    std::vector<grid_fit> fits;
    auto fit_new = [&](double bpm) {
        if (bpm < MIN_TEMPO_BPM || bpm > MAX_TEMPO_BPM)
            return;
        for (const grid_fit &f : fits)
            if (std::fabs(f.bpm - bpm) < 0.01 * bpm)
                return;
        fits.push_back(fit(bpm));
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
    // Whether a slow tempo's beats carry the kicks and snares by turns: a
    // ballad's backbeat keeps its own tempo below the charts' range.
    auto backbeat = [&](const grid_fit &f) {
        if (!f.fits || f.bpm >= CHART_MIN_BPM)
            return false;
        const double beat = 60.0 / f.bpm, first = f.grid_s - std::floor(f.grid_s / beat) * beat;
        return guess_downbeat(accents_on(bands.kicks, first, beat), accents_on(bands.high, first, beat))
            .backbeat;
    };
    std::vector<fitted_tempo> scored;
    for (const grid_fit &f : fits)
        scored.push_back({f.bpm, f.fits, f.salience, backbeat(f)});
    int favoured = -1;
    int pick = pick_tempo(scored, out.rule, &favoured);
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
    // A pick whose beats fall on every second or third of the song's (a
    // sparse grid on the strongest hits, or twice it for the charts' range)
    // gives way to a tempo three against two from it that fits, carries
    // the kicks and snares on its own beats and more of them on each.
    // Both are weighed on the half of their beat that carries more kicks and
    // snares, as the beats of the one picked will be (below): a grid on the
    // open hats between four-on-the-floor kicks carries almost none, and
    // would lose to the tempo whose beats fall on every other kick. Those
    // not picked are listed below as they were measured first.
    std::vector<std::pair<size_t, grid_fit>> first_halves;
    auto to_better_half = [&](size_t i) {
        grid_fit &f = fits[i];
        if (!f.fits || f.halves_judged)
            return;
        f.halves_judged = true;
        const double beat = 60.0 / f.bpm;
        if (!(salience_of(body, f.grid_s + beat / 2, beat) > f.salience))
            return;
        grid_fit other = fit(f.bpm, !f.other_half);
        if (other.fits && other.salience > f.salience) {
            other.halves_judged = true;
            first_halves.emplace_back(i, f);
            fits[i] = other;
        }
    };
    for (int n = 0; n < 2 && fits[static_cast<size_t>(pick)].fits; ++n) {
        int better = -1;
        to_better_half(static_cast<size_t>(pick));
        for (double ratio : {1.5, 2.0 / 3.0}) {
            const grid_fit &from = fits[static_cast<size_t>(pick)];
            fit_new(from.bpm * ratio);
            for (size_t i = 0; i < fits.size(); ++i) {
                if (std::fabs(fits[i].bpm - fits[static_cast<size_t>(pick)].bpm * ratio) <
                    0.01 * fits[i].bpm)
                    to_better_half(i);
                const grid_fit &f = fits[i];
                const grid_fit &now = fits[static_cast<size_t>(pick)];
                if (f.fits && std::fabs(f.bpm - now.bpm * ratio) < 0.01 * f.bpm &&
                    f.salience > now.salience && carries_like(now.body, f.body) &&
                    (better < 0 || f.salience > fits[static_cast<size_t>(better)].salience))
                    better = static_cast<int>(i);
            }
        }
        if (better < 0)
            break;
        pick = better;
        out.rule = tempo_rule::strongest_beats;
    }
    for (const std::pair<size_t, grid_fit> &was : first_halves)
        if (was.first != static_cast<size_t>(pick))
            fits[was.first] = was.second;
    // Which half of the beat the beats are: judged once, on the tempo picked.
    // The onset curve's strongest phase, where every grid starts, may be the
    // off-beat (open hats heard louder than the kicks between them); the
    // beats are the half that carries more kicks and snares.
    // The tempos weighed against each other above may already stand on the
    // other half.
    grid_fit &picked = fits[static_cast<size_t>(pick)];
    const double beat = 60.0 / picked.bpm;
    const double here = salience_of(body, picked.grid_s, beat),
                 away = salience_of(body, picked.grid_s + beat / 2, beat);
    out.half_beat = picked.other_half ? choose_half_beat(away, here) : choose_half_beat(here, away);
    if (out.half_beat.moved != picked.other_half) {
        grid_fit other = picked.fits ? fit(picked.bpm, out.half_beat.moved) : grid_fit();
        if (other.fits) {
            picked = other;
        } else {
            // The half with the kicks and snares does not fit (or nothing
            // does): the beats stay where they are, in doubt.
            std::swap(out.half_beat.beats, out.half_beat.between);
            out.half_beat.moved = picked.other_half;
            out.half_beat.doubtful = true;
        }
    }
    const grid_fit &chosen = picked;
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
    out.half_beat.other_first_beat_s =
        first_beat_at_or_before(out.first_beat_s + period / 2, period,
                                out.first_attack_s < 0 ? out.first_beat_s : out.first_attack_s);
    out.chart_bpm = chart_bpm_of(out.bpm);
    out.chart_offset = chart_offset_of(out.offset);
    // Kicks below 150 Hz, snares (and hats) above 1 kHz.
    out.downbeat = guess_downbeat(accents_on(bands.kicks, out.first_beat_s, period),
                                  accents_on(bands.high, out.first_beat_s, period));

    // Twice and half first. A tempo picked over half it for the charts'
    // range lists that one first: the tempo the attacks favour.
    tempo_relation related[] = {tempo_relation::twice, tempo_relation::half,
                                tempo_relation::three_halves, tempo_relation::two_thirds};
    if (out.rule == tempo_rule::chart_range && favoured >= 0 &&
        fits[static_cast<size_t>(favoured)].bpm < chosen.bpm)
        std::swap(related[0], related[1]);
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
            fresh = fit(bpm);
            known = &fresh;
        }
        tempo_alternative a;
        a.relation = rel;
        a.bpm = known->measured ? known->bpm : std::round(bpm * 1000) / 1000;
        // Three against two shares only every second or third beat with the
        // chosen tempo: its own beats must carry the song as the chosen ones do.
        bool between = rel == tempo_relation::three_halves || rel == tempo_relation::two_thirds;
        a.fits = known->fits && (!between || carries_like(chosen.body, known->body));
        a.strength = chosen.salience > 0 ? known->salience / chosen.salience : 0;
        out.alternatives.push_back(a);
    }
    return out;
}
