#include "tempo/find_tempo_changes.h"

#include <algorithm>
#include <cmath>

#include "formats/offset_text.h"
#include "onset.h"
#include "song.h"
#include "stretches.h"
#include "tempo/find_tempo.h"
#include "text/number.h"

namespace {

const int MAX_ROUNDS = 8;

// A stretch's grid as measured.
struct stretch_fit {
    bool measured = false;
    double bpm = 0;
    double grid_s = 0;
    double precision = 0;
};

// The beats of a grid (through `grid_s`, one every `period_s`) from `from_s`
// to `to_s`.
std::vector<double> grid_beats(double grid_s, double period_s, double from_s, double to_s)
{
    std::vector<double> out;
    for (double k = std::ceil((std::max(0.0, from_s) - grid_s) / period_s);; k += 1) {
        double t = grid_s + k * period_s;
        if (t > to_s)
            break;
        out.push_back(t);
    }
    return out;
}

// The beats measured: how many ms after them the attacks sit, by the choice
// nearest `near_ms` (the strongest, when `near_ms` is NaN).
bool shift_of(sp_song *song, const std::vector<double> &beats, double current_offset, double near_ms,
              double &shift_ms)
{
    if (beats.size() < 8 ||
        sp_measure(song, beats.data(), static_cast<int>(beats.size()), current_offset) != 0 ||
        sp_choice_count(song) < 1)
        return false;
    int best = 0;
    if (!std::isnan(near_ms))
        for (int c = 1; c < sp_choice_count(song); ++c)
            if (std::fabs(sp_choice_shift(song, c) - near_ms) <
                std::fabs(sp_choice_shift(song, best) - near_ms))
                best = c;
    shift_ms = sp_choice_shift(song, best);
    return true;
}

// The shifts of overlapping pieces of `beats`: four at least, of at least
// MIN_STRETCH_BEATS beats each.
std::vector<stretch_shift> piece_shifts(sp_song *song, const std::vector<double> &beats)
{
    const size_t n = beats.size();
    const size_t length = std::min(n, std::max<size_t>(MIN_STRETCH_BEATS, n / 4));
    const size_t pieces = std::min<size_t>(8, std::max<size_t>(4, n / length));
    std::vector<stretch_shift> out;
    for (size_t i = 0; i < pieces; ++i) {
        size_t a = (n - length) * i / (pieces - 1);
        std::vector<double> part(beats.begin() + static_cast<std::ptrdiff_t>(a),
                                 beats.begin() + static_cast<std::ptrdiff_t>(a + length));
        stretch_shift s;
        s.start_s = part.front();
        s.end_s = part.back();
        s.measured = shift_of(song, part, 0, 0, s.shift_ms);
        out.push_back(s);
    }
    return out;
}

// The grid of one stretch (music from `from_s` to `to_s`, near `bpm`):
// its phase from the curve, then measured and corrected from the slope of
// its pieces' shifts until the BPM stands still, as one tempo is fitted.
stretch_fit fit_stretch(sp_song *song, double from_s, double to_s, double bpm)
{
    stretch_fit f;
    f.bpm = bpm;
    const curve_reader read = [song, from_s](double t) { return at(song, from_s + t); };
    // The phase from the stretch's beats measured (at first the strongest
    // choice, then the one nearest the grid), the slope from its pieces.
    const grid_phase phase = [&](grid_guess &g, int round) {
        std::vector<double> beats = grid_beats(g.grid_s, 60.0 / g.bpm, from_s, to_s);
        double shift = 0;
        if (beats.size() < static_cast<size_t>(MIN_STRETCH_BEATS) ||
            !shift_of(song, beats, 0, round == 0 ? NAN : 0.0, shift))
            return false;
        g.grid_s += shift / 1000;
        return true;
    };
    const grid_pieces pieces = [&](const grid_guess &g, shift_line &line) {
        line = fit_shift_line(piece_shifts(song, grid_beats(g.grid_s, 60.0 / g.bpm, from_s, to_s)));
        return true;
    };
    grid_guess g{bpm, from_s + strongest_phase(read, to_s - from_s, 60.0 / bpm)};
    shift_line line;
    const settle_end end = settle_grid(g, phase, pieces, line, MAX_ROUNDS);
    f.bpm = g.bpm;
    f.grid_s = g.grid_s;
    if (end == settle_end::unmeasured || end == settle_end::no_slope)
        return f;
    f.measured = true;
    f.precision = std::max(0.0005, f.bpm * line.slope_error_ms_per_s / 1000.0);
    return f;
}

// A stretch's grid in each octave tried, and which the rule picks.
struct octave_fits {
    std::vector<stretch_fit> fits;
    stretch_octaves tempos;
};

// The grid of one stretch in each octave one tempo could be picked in. The
// local tempo is read within one octave for the whole song, so a stretch
// may read at half or twice its tempo: a step wider than that octave, or
// an octave that holds only the slower stretches. A grid at half the tempo
// holds every second beat only, and the change may fall on one it lacks.
// Each of the three is fitted, and the rule that picks one tempo picks
// among them by how their beats carry the kicks and snares there.
octave_fits fit_octave(sp_song *song, const band_energy &body, double from_s, double to_s,
                       double bpm)
{
    octave_fits out;
    const stretch_fit first = fit_stretch(song, from_s, to_s, bpm);
    const double found = first.measured ? first.bpm : bpm;
    for (double ratio : {1.0, 2.0, 0.5}) {
        const double b = found * ratio;
        if (b < MIN_TEMPO_BPM || b > MAX_TEMPO_BPM)
            continue;
        out.fits.push_back(ratio == 1 ? first : fit_stretch(song, from_s, to_s, b));
        const stretch_fit &f = out.fits.back();
        const double period = 60.0 / f.bpm;
        out.tempos.tempos.push_back(
            {f.bpm, f.measured, f.measured ? salience_between(body, f.grid_s, period, from_s, to_s) : 0});
    }
    tempo_rule rule = tempo_rule::only;
    out.tempos.pick = pick_tempo(out.tempos.tempos, rule);
    return out;
}

// The first beat as a chart writes it (#OFFSET's text read back).
double as_written(double first_beat_s)
{
    double offset = -first_beat_s;
    read_number(format_offset_like("0.000", -first_beat_s), offset);
    return -offset;
}

// Measures the whole song on the map; false when nothing was measured.
// Sets the map's first beat where the attacks put it, its spread and
// strength.
bool measure_map(sp_song *song, tempo_map &m, double duration)
{
    timing t = timing_of(m.bpms, as_written(m.first_beat_s));
    std::vector<double> beats = heard_beat_times(t, duration, last_beat_within(t, duration));
    double shift = 0;
    if (!shift_of(song, beats, t.offset, NAN, shift))
        return false;
    const double moved = -t.offset + shift / 1000 - m.first_beat_s;
    m.first_beat_s += moved;
    for (double &s : m.change_s)
        s += moved;
    m.spread_ms = sp_choice_spread(song, 0, 1) - sp_choice_spread(song, 0, 0);
    m.strength = sp_choice_strength(song, 0);
    return true;
}

// Checks that the stretches agree: each measured alone sits within half of
// `max_spread_ms` of the whole song, and none jumps or scatters inside.
void check_stretches(sp_song *song, tempo_map &m, double duration, double max_spread_ms)
{
    const timing t = timing_of(m.bpms, as_written(m.first_beat_s));
    const double last = last_beat_within(t, duration);
    const std::vector<heard_beat> all = heard_beats(t, duration, last);
    const std::vector<bpm_stretch> parts = stretches_by_bpm(t, all);
    for (size_t i = 0; i < parts.size(); ++i) {
        std::vector<double> beats;
        for (size_t k = parts[i].first; k < parts[i].last; ++k)
            beats.push_back(all[k].time);
        double shift = 0;
        if (!shift_of(song, beats, t.offset, 0, shift)) {
            m.doubt = map_doubt::unmeasured;
            m.stretch = static_cast<int>(i);
            return;
        }
        if (std::fabs(shift) > max_spread_ms / 2) {
            m.doubt = map_doubt::disagree;
            m.stretch = static_cast<int>(i);
            m.apart_ms = shift;
            return;
        }
    }
    const stretch_report r = examine_stretches(song, t, last, duration, 0, max_spread_ms);
    for (const segment_diagnosis &s : r.segments)
        if (s.diagnosis.kind == drift_kind::jump || s.diagnosis.kind == drift_kind::scatter) {
            m.doubt = map_doubt::inside;
            for (size_t i = 0; i < m.bpms.size(); ++i)
                if (m.bpms[i].beat <= s.first_beat)
                    m.stretch = static_cast<int>(i);
            return;
        }
}

// The stretches fitted, joined and measured into `t.changes`; its doubt
// says why the map does not hold.
void map_stretches(sp_song *song, const tempo_split &split, tempo_result &t,
                   const band_energy &body, double max_spread_ms)
{
    tempo_map &m = t.changes;
    const double duration = sp_duration(song);
    // Each stretch fitted on the music its windows agree on, a quarter
    // window in from where the next tempo may begin.
    const double margin = LOCAL_TEMPO_WINDOW_S / 4;
    std::vector<octave_fits> fitted;
    std::vector<double> from_s, to_s;
    for (size_t i = 0; i < split.stretches.size(); ++i) {
        const rough_stretch &r = split.stretches[i];
        double from = i == 0 ? 0 : r.core_from_s + margin;
        double to = i + 1 == split.stretches.size() ? duration : r.core_to_s - margin;
        fitted.push_back(fit_octave(song, body, from, to, r.bpm));
        if (fitted.back().tempos.pick < 0) {
            // The windows read a tempo from its repeating attacks; long
            // enough and still no grid meets them: its tempo moves.
            m.doubt = (to - from) * r.bpm / 60 < MIN_STRETCH_BEATS ? map_doubt::too_short
                                                                  : map_doubt::moves;
            m.stretch = static_cast<int>(i);
            m.at_s = from;
            return;
        }
        from_s.push_back(from);
        to_s.push_back(to);
    }
    // Every stretch in one octave, as a chart counts their beats alike.
    std::vector<stretch_octaves> octaves;
    for (const octave_fits &f : fitted)
        octaves.push_back(f.tempos);
    pick_one_octave(octaves);
    std::vector<stretch_grid> grids;
    for (size_t i = 0; i < fitted.size(); ++i) {
        const stretch_fit &f = fitted[i].fits[static_cast<size_t>(octaves[i].pick)];
        grids.push_back({f.grid_s, f.bpm, from_s[i], to_s[i]});
        m.precision.push_back(f.precision);
    }
    const curve_reader read = [song](double s) { return at(song, s); };
    const joined_map joined = join_stretches(grids, read, t.first_attack_s, duration);
    m.bpms = joined.bpms;
    m.change_s = joined.change_s;
    m.first_beat_s = joined.first_beat_s;
    if (joined.doubt != join_doubt::none) {
        m.doubt = joined.doubt == join_doubt::apart ? map_doubt::apart : map_doubt::too_short;
        m.stretch = joined.at;
        m.at_s = joined.at >= 0 && static_cast<size_t>(joined.at) < m.change_s.size()
                     ? m.change_s[static_cast<size_t>(joined.at)]
                     : grids[static_cast<size_t>(std::max(0, joined.at))].from_s;
        m.apart_ms = joined.mismatch_ms;
        return;
    }
    if (!measure_map(song, m, duration)) {
        m.doubt = map_doubt::unmeasured;
        return;
    }
    if (m.spread_ms <= max_spread_ms)
        check_stretches(song, m, duration, max_spread_ms);
    else
        m.doubt = map_doubt::wide;
}

// `body` null: made when the stretches need it.
void find_tempo_changes_with(sp_song *song, tempo_result &t, const band_energy *body,
                             double max_spread_ms)
{
    if (!t.found)
        return;
    onset_curve c;
    c.values.assign(song->onsets, song->onsets + song->onset_count);
    c.start_s = song->onset_start;
    c.step_s = song->onset_step;
    // The local tempo is read within one octave around a reference. The
    // grid found may count two or three beats as one (its octave is picked
    // for the whole song, which does not hold one tempo), and around it
    // hi-hats on every half beat repeat at one and a half beats as well as
    // two: each related tempo is tried, and the reading chosen (see
    // choose_split) is the one whose windows hold still over the most of
    // the song, stepping least between its stretches.
    const double ratios[] = {1, 2, 3, 1.5, 0.5};
    std::vector<double> references;
    for (double ratio : ratios) {
        double reference = t.bpm * ratio;
        if (reference >= MIN_TEMPO_BPM && reference <= MAX_TEMPO_BPM)
            references.push_back(reference);
    }
    const std::vector<std::vector<local_tempo>> tracks = local_tempos(c, references);
    std::vector<tempo_split> splits;
    for (const std::vector<local_tempo> &track : tracks)
        splits.push_back(split_by_tempo(track));
    if (splits.empty())
        return;
    const size_t chosen = choose_split(splits);
    const tempo_split &split = splits[chosen];
    const std::vector<local_tempo> &track = tracks[chosen];
    // A tempo that holds needs no map, unless the song is cut into
    // stretches at different tempos: then the one grid met the attacks only
    // where the stretches' beats coincide, and the map decides. So too a
    // tempo that holds but for a run of beats at one end: that run has said
    // where the tempo turns.
    const bool holds = t.steady || t.doubt == tempo_doubt::edge;
    if (holds && split.doubt != split_doubt::none)
        return;
    tempo_map &m = t.changes;
    m.tried = true;
    m.windows = static_cast<int>(track.size());
    m.covered = split.covered;
    if (split.doubt != split_doubt::none) {
        m.doubt = split.doubt == split_doubt::one ? map_doubt::one : map_doubt::wanders;
        return;
    }
    if (body) {
        map_stretches(song, split, t, *body, max_spread_ms);
    } else {
        map_stretches(song, split, t, body_band(song), max_spread_ms);
    }
    if (m.doubt != map_doubt::none) {
        if (holds)
            m = tempo_map(); // the one tempo stands; the map said nothing better
        return;
    }
    m.accepted = true;
    t.steady = false;
    t.bpm = m.bpms[0].value;
    t.bpm_precision = *std::max_element(m.precision.begin(), m.precision.end());
    t.first_beat_s = m.first_beat_s;
    t.offset = -m.first_beat_s;
    t.chart_bpm = chart_bpm_of(t.bpm);
    t.chart_offset = chart_offset_of(t.offset);
    t.spread_ms = m.spread_ms;
    t.strength = m.strength;
    // The related tempos and the downbeat were read on one grid, which
    // does not hold: they say nothing of the map.
    t.alternatives.clear();
    t.downbeat = downbeat_guess();
}

} // namespace

void find_tempo_changes(sp_song *song, tempo_result &t, double max_spread_ms)
{
    find_tempo_changes_with(song, t, nullptr, max_spread_ms);
}

void find_tempo_changes(sp_song *song, tempo_result &t, const band_energy &body,
                        double max_spread_ms)
{
    find_tempo_changes_with(song, t, &body, max_spread_ms);
}
