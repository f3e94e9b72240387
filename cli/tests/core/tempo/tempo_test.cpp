// The pure parts of finding a tempo: periods from an onset curve, the rule
// that picks among related tempos, beat 0 and the downbeat.
#include "tempo/tempo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

const double STEP = 32.0 / 22050.0; // the library's onset step at 22.05 kHz

// A curve with a short peak at each of `times` (height `gain`, spread over
// the two values around it as a sampled triangle would be).
onset_curve curve_with(const std::vector<std::pair<double, double>> &hits, double length_s)
{
    onset_curve c;
    c.step_s = STEP;
    c.values.assign(static_cast<size_t>(length_s / STEP), 0.01f);
    for (const auto &h : hits) {
        double pos = h.first / STEP;
        long i = static_cast<long>(std::floor(pos));
        for (long k = i - 2; k <= i + 3; ++k) {
            if (k < 0 || k >= static_cast<long>(c.values.size()))
                continue;
            double d = std::fabs(static_cast<double>(k) - pos);
            c.values[static_cast<size_t>(k)] += static_cast<float>(h.second * std::max(0.0, 1.5 - d));
        }
    }
    return c;
}

curve_reader reader_of(const onset_curve &c)
{
    return [&c](double t) {
        double pos = (t - c.start_s) / c.step_s;
        if (pos < 0 || pos >= static_cast<double>(c.values.size() - 1))
            return 0.0;
        size_t i = static_cast<size_t>(pos);
        double f = pos - static_cast<double>(i);
        return c.values[i] * (1 - f) + c.values[i + 1] * f;
    };
}

// Kicks and snares on every beat, weaker hats between them.
onset_curve drums(double bpm, double first_s, double length_s, double hat = 0.3)
{
    std::vector<std::pair<double, double>> hits;
    double p = 60.0 / bpm;
    for (double t = first_s; t < length_s - 0.1; t += p) {
        hits.push_back({t, 1.0});
        hits.push_back({t + p / 2, hat});
    }
    return curve_with(hits, length_s);
}

TEST(TempoCandidates, ThePeriodOfTheBeatsIsSharpenedToHundredths)
{
    const double bpms[] = {137.25, 96.875, 171.3, 61.7, 250.02};
    for (double bpm : bpms) {
        SCOPED_TRACE(bpm);
        onset_curve c = drums(bpm, 0.3, 90, 0.0);
        std::vector<tempo_candidate> t = tempo_candidates(c);
        ASSERT_FALSE(t.empty());
        // Attacks on every beat repeat at every whole number of beats too:
        // the beat's tempo or a whole fraction of it (or twice it), to the
        // hundredth of a BPM at the beat's tempo, whichever comes first.
        bool found = false;
        for (const tempo_candidate &x : t) {
            EXPECT_GE(x.bpm, MIN_TEMPO_BPM);
            EXPECT_LE(x.bpm, MAX_TEMPO_BPM);
            EXPECT_GT(x.strength, 0);
            EXPECT_LE(x.strength, 1);
            for (double k : {1.0, 2.0, 3.0, 4.0, 0.5})
                found |= std::fabs(x.bpm * k - bpm) < 0.02;
        }
        EXPECT_TRUE(found) << t[0].bpm;
    }
}

TEST(TempoCandidates, AFlatOrShortCurveHasNone)
{
    onset_curve flat;
    flat.step_s = STEP;
    flat.values.assign(20000, 0.5f);
    EXPECT_TRUE(tempo_candidates(flat).empty());
    EXPECT_TRUE(tempo_candidates(drums(120, 0.1, 1.0)).empty());
    onset_curve no_step = drums(120, 0.1, 30);
    no_step.step_s = 0;
    EXPECT_TRUE(tempo_candidates(no_step).empty());
}

TEST(StrongestPhase, FindsTheGridOfTheStrongAttacks)
{
    onset_curve c = drums(128, 0.2345, 30);
    double p = 60.0 / 128;
    double phase = strongest_phase(reader_of(c), 30, p);
    EXPECT_NEAR(phase, 0.2345, 0.0015);
}

TEST(BeatsOnAttacks, TheShareOfAGridsBeatsThatLandOnTheDrums)
{
    // Drums at 120 BPM from 6 s (a quiet start before them), hi-hats on the
    // half beats at 0.3 of the beats' attacks.
    const onset_curve c = drums(120, 6.0, 60, 0.3);
    const attack_curve a = attacks_of(c);
    EXPECT_NEAR(a.first_s, 6.0, 0.01);
    EXPECT_GT(a.last_s, 59);
    const double floor = a.level * ATTACK_FLOOR;
    struct {
        const char *name;
        double bpm, least, most;
        bool like_the_tempo;
    } cases[] = {
        {"the tempo", 120, 1.0, 1.0, true},
        {"x2: the hi-hats between", 240, 1.0, 1.0, false},
        {"/2", 60, 1.0, 1.0, true},
        {"x3/2: every third beat", 180, 0.3, 0.4, false},
        {"x3/4: every third beat", 90, 0.3, 0.4, false},
        {"x2/3: the beats and hi-hats by turns", 80, 1.0, 1.0, false},
    };
    const std::vector<double> tempo = attacks_on_beats(a, 6.0, 0.5);
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<double> on = attacks_on_beats(a, 6.0, 60.0 / k.bpm);
        // From the first clear attack to the last: the quiet start counts for none.
        EXPECT_NEAR(static_cast<double>(on.size()), 54 * k.bpm / 60, 2);
        double share = share_at_least(on, floor);
        EXPECT_GE(share, k.least - 0.02);
        EXPECT_LE(share, k.most + 0.02);
        EXPECT_EQ(share >= MOST_BEATS, k.least >= MOST_BEATS);
        EXPECT_EQ(carries_like(tempo, on), k.like_the_tempo);
    }
    EXPECT_EQ(share_at_least({}, 0.1), 0);
    EXPECT_FALSE(carries_like({}, tempo));
    // A chosen tempo whose beats fall on the kicks and on the hats between
    // them by turns (two thirds of a four-on-the-floor tempo): half its beats
    // carry no kick or snare, yet a grid with a kick on every beat carries
    // the song as it does; one on the hats alone does not.
    const std::vector<double> by_turns = {0, 240, 0, 250, 0, 238, 0, 247, 0};
    EXPECT_TRUE(carries_like(by_turns, std::vector<double>(12, 240)));
    EXPECT_FALSE(carries_like(by_turns, std::vector<double>(12, 0.05)));
    onset_curve flat;
    flat.step_s = STEP;
    flat.values.assign(1000, 0.5f);
    EXPECT_TRUE(attacks_on_beats(attacks_of(flat), 0, 0.5).empty());
}

// The beats of a soft intro (a piano before the drums come in) come before
// the song's full attacks; the grid's sections are compared from there.
TEST(BeatsOnAttacks, TheFullAttacksStartAfterASofterIntro)
{
    auto beats = [](std::initializer_list<std::pair<size_t, std::vector<double>>> parts) {
        std::vector<double> v;
        for (const auto &p : parts)
            for (size_t i = 0; i < p.first; ++i)
                v.push_back(p.second[i % p.second.size()]);
        return v;
    };
    struct full_case {
        const char *name;
        std::vector<double> attacks;
        size_t from;
    } cases[] = {
        {"alike all through", beats({{64, {10, 9}}}), 0},
        {"a piano intro of 32 beats", beats({{32, {3, 1.5}}, {96, {10, 12, 9}}}), 32},
        // One soft beat where the drums come in: the full part starts after it.
        {"the drums come in a beat late", beats({{32, {3, 1.5}}, {1, {2}}, {96, {10}}}), 33},
        // The beats of a grid twice as slow as the song's kicks, by turns
        // on them and between: the run's median is what counts.
        {"by turns, after an intro", beats({{16, {1}}, {96, {10, 10, 10, 1}}}), 16},
        {"loud first, then soft", beats({{24, {10}}, {72, {2}}}), 0},
        {"a run too short to say", beats({{6, {1}}}), 0},
        {"no attacks at all", beats({{40, {0}}}), 0},
    };
    for (const full_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(full_attacks_from(c.attacks), c.from);
    }
}

// Why a grid does not fit: the first reason found, in the fit's order.
TEST(PickTempo, AGridFitsOrSaysWhyNot)
{
    struct misfit_case {
        const char *name;
        bool measured;
        double on_attacks, spread_ms;
        drift_kind stretches;
        misfit why;
    } cases[] = {
        {"agrees", true, 0.9, 4, drift_kind::none, misfit::none},
        {"a drift is corrected, not a misfit", true, 0.9, 4, drift_kind::drift, misfit::none},
        {"too few beats on attacks to measure", false, 0.4, 0, drift_kind::none, misfit::few_attacks},
        {"few beats on attacks, and scattered", true, 0.55, 4, drift_kind::scatter, misfit::few_attacks},
        {"not measured", false, 0.9, 0, drift_kind::none, misfit::unmeasured},
        {"wider than --max-spread", true, 0.9, 15.5, drift_kind::jump, misfit::wide},
        {"a jump", true, 0.9, 4, drift_kind::jump, misfit::jump},
        {"scatter", true, 0.9, 4, drift_kind::scatter, misfit::scatter},
    };
    for (const misfit_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(misfit_of(c.measured, c.on_attacks, c.spread_ms, 15, c.stretches), c.why);
    }
}

// Two thirds of a ballad's tempo: every other beat of it falls on the
// piano's eighths between the song's beats. The song's tempo carries more
// on its beats; when it does not fit, the pick is in doubt.
TEST(PickTempo, AThreeAgainstTwoTempoThatCarriesMoreDoubtsThePick)
{
    const std::vector<double> song(48, 10);
    std::vector<double> two_thirds;
    for (int i = 0; i < 32; ++i)
        two_thirds.push_back(i % 2 ? 1 : 10);
    const double between = share_carrying_like(song, two_thirds);
    EXPECT_DOUBLE_EQ(between, 0.5);
    EXPECT_DOUBLE_EQ(share_carrying_like(two_thirds, song), 1.0);
    EXPECT_DOUBLE_EQ(share_carrying_like({}, song), 0.0);
    struct doubt_case {
        const char *name;
        double strength;
        bool fits;
        double carrying;
        bool doubt;
    } cases[] = {
        {"carries more, does not fit, the pick between its beats", 1.38, false, between, true},
        {"carries less", 0.73, false, between, false},
        {"fits: it would have been weighed for the pick", 1.38, true, between, false},
        {"the pick's beats carry like its beats", 1.38, false, 0.9, false},
    };
    for (const doubt_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(doubts_pick(c.strength, c.fits, c.carrying), c.doubt);
    }
}

// 120 beats at 120 BPM, hi-hats between at 0.3; the first or last `turn`
// beats each a step further from 120, to `to`; `gain` on each beat (and
// its hat) from the song's start. The beats at 120 lie on the grid through
// TURN_GRID_S.
const double TURN_GRID_S = 14.0;
struct turning_song {
    onset_curve c;
    std::vector<double> beats;
};
turning_song turning_drums(double to, bool at_end, int turn, const std::vector<double> &gain = {})
{
    const int n = 120;
    // Each beat's tempo lasts until the next beat.
    auto bpm_of = [&](int i) {
        if (at_end && i >= n - 1 - turn)
            return 120 + (to - 120) * (i - (n - 1 - turn) + 1) / turn;
        if (!at_end && i < turn)
            return 120 + (to - 120) * (turn - i) / turn;
        return 120.0;
    };
    std::vector<double> times(n);
    const int anchor = at_end ? 0 : turn;
    times[static_cast<size_t>(anchor)] = at_end ? TURN_GRID_S - 26 * 0.5 : TURN_GRID_S;
    for (int i = anchor + 1; i < n; ++i)
        times[static_cast<size_t>(i)] = times[static_cast<size_t>(i - 1)] + 60.0 / bpm_of(i - 1);
    for (int i = anchor - 1; i >= 0; --i)
        times[static_cast<size_t>(i)] = times[static_cast<size_t>(i + 1)] - 60.0 / bpm_of(i);
    // The grain of the music under its attacks, many small peaks to each
    // beat: the clear attacks' level is theirs, as it is in a recording.
    std::vector<std::pair<double, double>> hits;
    for (double t = times.front() + 0.0071; t < times.back(); t += 0.0213)
        hits.push_back({t, 0.05});
    for (size_t i = 0; i < times.size(); ++i) {
        const double g = i < gain.size() ? gain[i] : 1.0;
        const double next = i + 1 < times.size() ? times[i + 1] : times[i] + 0.5;
        hits.push_back({times[i], g});
        hits.push_back({(times[i] + next) / 2, 0.3 * g});
    }
    return {curve_with(hits, times.back() + 2), times};
}

TEST(EdgeOffGrid, ARunOfBeatsAtOneEndWhereTheMusicLeavesTheGrid)
{
    // A fade: the last 24 beats softer and softer, on the grid.
    std::vector<double> fade(120, 1.0);
    for (int k = 0; k < 24; ++k)
        fade[static_cast<size_t>(119 - k)] = 0.02 + 0.5 * k / 24.0;
    // A ritardando with an attack on a grid beat among its own, by chance.
    turning_song chance = turning_drums(85, true, 16);
    {
        const size_t i = static_cast<size_t>((TURN_GRID_S + 86 * 0.5) / STEP);
        for (size_t k = i - 1; k <= i + 1; ++k)
            chance.c.values[k] += 1.5f;
    }
    struct {
        const char *name;
        turning_song song;
        bool found;
        edge_side side;
        edge_turn turn;
    } cases[] = {
        {"steady to the end", turning_drums(120, true, 16), false, edge_side::end, edge_turn::unclear},
        {"slowing to 85 over the last 16 beats", turning_drums(85, true, 16), true, edge_side::end,
         edge_turn::slower},
        {"... and a chance hit among them", chance, true, edge_side::end, edge_turn::slower},
        {"hurrying to 160 over the last 16", turning_drums(160, true, 16), true, edge_side::end,
         edge_turn::faster},
        {"speeding up from 80 over the first 16", turning_drums(80, false, 16), true, edge_side::start,
         edge_turn::slower},
        {"slowing from 170 over the first 16", turning_drums(170, false, 16), true, edge_side::start,
         edge_turn::faster},
        // Too few beats leave the grid to say the tempo turned.
        {"slowing over the last 4 beats", turning_drums(100, true, 4), false, edge_side::end,
         edge_turn::unclear},
        // Beats that carry too little, with nothing off the grid between
        // them: a fade, not a tempo of their own.
        {"a fade", turning_drums(120, true, 16, fade), false, edge_side::end, edge_turn::unclear},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const attack_curve a = attacks_of(k.song.c);
        const tempo_edge e = edge_off_grid(a, TURN_GRID_S, 0.5);
        ASSERT_EQ(e.found, k.found);
        if (!e.found)
            continue;
        EXPECT_EQ(e.side, k.side);
        EXPECT_EQ(e.turn, k.turn);
        // The grid's beats from where the song's have left them (a beat or
        // two into the turn, while they still meet the attacks) to the
        // song's first or last attack.
        EXPECT_NEAR(e.last_s - e.first_s, (e.beats - 1) * 0.5, 1e-9);
        const std::vector<double> &b = k.song.beats;
        if (k.side == edge_side::end) {
            EXPECT_GE(e.first_s, b[119 - 16] - 0.01);
            EXPECT_LE(e.first_s, b[119 - 16 + 4]);
            EXPECT_NEAR(e.last_s, b.back(), 0.5);
        } else {
            EXPECT_LE(e.last_s, b[16] + 0.01);
            EXPECT_GE(e.last_s, b[16 - 4]);
            EXPECT_NEAR(e.first_s, b.front(), 0.5);
        }
    }
    // Too few beats to tell.
    EXPECT_FALSE(edge_off_grid(attacks_of(drums(120, 1.0, 8)), 1.0, 0.5).found);
}

TEST(FirstBeat, TheGridBeatAtOrBeforeTheFirstAttack)
{
    struct {
        double grid, period, attack, want;
    } cases[] = {
        {0.5, 0.5, 2.0, 2.0},         // on a beat
        {0.5, 0.5, 1.999, 2.0},       // heard a millisecond early
        {0.5, 0.5, 1.975, 2.0},       // the curve rising 25 ms before the beat
        {0.5, 0.5, 1.96, 1.5},        // 40 ms early: the beat before
        {0.0, 0.2, 0.97, 0.8},        // fast beats: an eighth of a beat at most
        {0.5, 0.5, 2.2, 2.0},         // between beats: the one before
        {10.25, 0.5, 0.1, -0.25},     // before the music starts
    };
    for (const auto &c : cases)
        EXPECT_NEAR(first_beat_at_or_before(c.grid, c.period, c.attack), c.want, 1e-9)
            << c.grid << " " << c.attack;
}

TEST(FirstBeat, TheFirstClearAttackIsNotTheQuietStart)
{
    std::vector<std::pair<double, double>> hits = {{0.5, 0.05}, {1.2, 0.08}};
    for (double t = 3.0; t < 30; t += 0.5)
        hits.push_back({t, 1.0});
    onset_curve c = curve_with(hits, 30);
    EXPECT_NEAR(first_clear_attack(c), 3.0, 2 * STEP);
    onset_curve none;
    none.step_s = STEP;
    none.values.assign(100, 0.0f);
    EXPECT_EQ(first_clear_attack(none), -1);
}

TEST(PickTempo, TheRuleAmongRelatedTempos)
{
    struct pick_case {
        const char *name;
        std::vector<fitted_tempo> tempos;
        int want;
        tempo_rule rule;
    };
    const pick_case cases[] = {
        {"kicks on 1 and 3 strongest, snares between them, hats between those",
         {{60, true, 3.0}, {120, true, 2.5}, {240, true, 1.4}}, 1, tempo_rule::between_beats},
        {"the strongest beats win when nothing sits between them",
         {{90, true, 3.0}, {180, true, 1.6}, {135, true, 2.0}}, 0, tempo_rule::strongest_beats},
        {"twice as fast, twice over", {{50, true, 4.0}, {100, true, 3.5}, {200, true, 3.0}}, 2,
         tempo_rule::between_beats},
        {"never beyond the charts' range by doubling",
         {{120, true, 4.0}, {240, true, 3.9}}, 0, tempo_rule::strongest_beats},
        {"a strong tempo below the charts' range gives way to twice it",
         {{55, true, 4.0}, {110, true, 2.2}, {82.5, true, 1.0}}, 1, tempo_rule::chart_range},
        {"a slow song's backbeat keeps its own tempo below the charts' range",
         {{68, true, 4.0, true}, {136, true, 2.2}}, 0, tempo_rule::backbeat},
        {"... from 60 BPM: slower, twice it", {{55, true, 4.0, true}, {110, true, 2.2}}, 1,
         tempo_rule::chart_range},
        {"... and only with a backbeat", {{68, true, 4.0, false}, {136, true, 2.2}}, 1,
         tempo_rule::chart_range},
        {"a strong tempo above it gives way to half",
         {{250, true, 4.0}, {125, true, 3.0}}, 1, tempo_rule::chart_range},
        {"only one fits",
         {{150, false, 5.0}, {75, true, 1.0}}, 1, tempo_rule::only},
        {"a stronger tempo that does not fit is passed over",
         {{120, false, 5.0}, {60, true, 1.0}, {90, true, 0.8}}, 1, tempo_rule::strongest_beats},
        {"none fits", {{150, false, 5.0}}, -1, tempo_rule::only},
    };
    for (const pick_case &c : cases) {
        SCOPED_TRACE(c.name);
        tempo_rule rule = tempo_rule::only;
        EXPECT_EQ(pick_tempo(c.tempos, rule), c.want);
        if (c.want >= 0) {
            EXPECT_EQ(rule, c.rule);
            EXPECT_FALSE(tempo_rule_words(rule).empty());
        }
    }
}

TEST(HalfBeat, TheBeatsAreTheHalfThatCarriesTheKicksAndSnares)
{
    struct {
        const char *name;
        double strongest, half_away;
        bool judged, moved, doubtful;
    } cases[] = {
        {"the curve's phase carries the kicks", 1.0, 0.05, true, false, false},
        {"open hats heard louder: the kicks are half a beat away", 0.02, 0.9, true, true, false},
        {"the other half carries as much", 0.6, 0.6, true, false, true},
        {"the other half carries more, nearly as much", 0.5, 0.7, true, true, true},
        {"just under the doubt", 1.0, HALF_BEAT_DOUBT - 0.01, true, false, false},
        {"just at it", 1.0, HALF_BEAT_DOUBT, true, false, true},
        {"nothing below 1 kHz", 0, 0, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        half_beat_choice h = choose_half_beat(c.strongest, c.half_away);
        EXPECT_EQ(h.judged, c.judged);
        EXPECT_EQ(h.moved, c.moved);
        EXPECT_EQ(h.doubtful, c.doubtful);
        if (c.judged) {
            EXPECT_EQ(h.beats, std::max(c.strongest, c.half_away));
            EXPECT_EQ(h.between, std::min(c.strongest, c.half_away));
        }
        h.other_first_beat_s = 0.4465;
        std::string words = half_beat_doubt_words(h);
        if (c.doubtful)
            EXPECT_NE(words.find("the first beat is in doubt: the beats may be those half a beat "
                                 "away (beat 0 at 0.447 s), which carry "),
                      std::string::npos)
                << words;
        else
            EXPECT_EQ(words, "");
    }
    EXPECT_NE(half_beat_doubt_words(choose_half_beat(0.5, 0.7)).find("71 % of the kick and snare"),
              std::string::npos);
}

TEST(ChartNumbers, AsTheChartsTextWritesThem)
{
    struct {
        double bpm, bpm_held, offset, offset_held;
    } cases[] = {
        {137.25, 137.25, -0.613, -0.613},
        {140.0024999, 140.002, -1.04173, -1.0417},
        {96.87551, 96.876, 0.12987, 0.1299},
        {120.0, 120.0, -0.00004, 0.0},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(chart_bpm_of(c.bpm), c.bpm_held) << c.bpm;
        EXPECT_DOUBLE_EQ(chart_offset_of(c.offset), c.offset_held) << c.offset;
    }
    EXPECT_FALSE(std::signbit(chart_offset_of(-0.00004))); // no "-0" to write
}

TEST(Relations, RatiosAndNames)
{
    EXPECT_EQ(relation_ratio(tempo_relation::twice), 2.0);
    EXPECT_EQ(relation_ratio(tempo_relation::half), 0.5);
    EXPECT_EQ(relation_ratio(tempo_relation::three_halves), 1.5);
    EXPECT_NEAR(relation_ratio(tempo_relation::two_thirds), 2.0 / 3.0, 1e-12);
    EXPECT_STREQ(relation_name(tempo_relation::two_thirds), "x2/3");
    EXPECT_STREQ(relation_name(tempo_relation::half), "/2");
}

// Eight bars of one pattern a band: each band's accent on each beat of the bar.
std::vector<double> bars(const std::vector<double> &bar)
{
    std::vector<double> out;
    for (int i = 0; i < 32; ++i)
        out.push_back(bar[static_cast<size_t>(i) % bar.size()]);
    return out;
}

TEST(Downbeat, TheKicksAndTheSnaresTellTheBeatOfTheBar)
{
    struct downbeat_case {
        const char *name;
        std::vector<double> kicks, snares;
        int position;
        bool from_start;
        double least_pair, least_sureness;
        bool backbeat; // kicks on one pair of beats, snares on the other
    };
    const downbeat_case cases[] = {
        {"rock from the 1: kicks on 0 and 2 alike, snares on 1 and 3",
         {1, 0.1, 1, 0.1}, {0.2, 1, 0.2, 1}, 0, true, 0.5, 0, true},
        {"rock from the 2: the music starts on a snare", {0.1, 1, 0.1, 1}, {1, 0.2, 1, 0.2}, 1,
         false, 0.5, 0, true},
        {"half time: the kick on 1, the snare on 3", {1, 0.1, 0.2, 0.1}, {0.2, 0.2, 1, 0.2}, 0,
         false, 0.3, 0.5, false},
        {"half time from the 3", {0.2, 0.1, 1, 0.1}, {1, 0.2, 0.2, 0.2}, 2, false, 0.3, 0.5,
         false},
        {"breakbeat: a kick on 1, a weaker one on the and of 3 (heard on 3)", {1, 0, 0.4, 0},
         {0.1, 1, 0.1, 1}, 0, false, 0.5, 0.2, true},
        {"four on the floor: the claps alone tell the pair", {1, 1, 1, 1}, {0.1, 1, 0.1, 1}, 0,
         true, 0.3, 0, false},
        {"kicks only, stronger on 1 than on 3", {0.1, 1, 0.1, 0.6}, {0, 0, 0, 0}, 1, false, 0.5,
         0.2, false},
    };
    for (const downbeat_case &c : cases) {
        SCOPED_TRACE(c.name);
        downbeat_guess g = guess_downbeat(bars(c.kicks), bars(c.snares));
        EXPECT_TRUE(g.guessed);
        EXPECT_EQ(g.position, c.position);
        EXPECT_EQ(g.from_start, c.from_start);
        EXPECT_GE(g.pair, c.least_pair);
        EXPECT_LE(g.pair, 1.0);
        EXPECT_EQ(g.backbeat, c.backbeat);
        if (c.least_sureness > 0)
            EXPECT_GE(g.sureness, c.least_sureness);
        else
            EXPECT_LT(g.sureness, 0.1); // the pair's two beats are alike: no claim on which
    }
    // Kicks alike on every beat and no snares: no pair either.
    downbeat_guess even = guess_downbeat(bars({1, 1, 1, 1}), bars({0, 0, 0, 0}));
    EXPECT_LT(even.pair, 0.1);
    // Too few bars, or nothing in the low band: no guess.
    EXPECT_FALSE(guess_downbeat({1, 0, 0, 0}, {0, 1, 0, 1}).guessed);
    EXPECT_FALSE(guess_downbeat(std::vector<double>(16, 0.0), bars({0, 1, 0, 1})).guessed);
}

// Attacks on a steady grid, measured as the library would: how many ms
// after a grid's beats they sit, over the beats from `from_s` to `to_s`.
struct ideal_song {
    double bpm, first_s;
    double shift_ms(const grid_guess &g, double from_s, double to_s) const
    {
        const double p = 60.0 / g.bpm, q = 60.0 / bpm;
        double sum = 0;
        int n = 0;
        for (double t = g.grid_s + std::ceil((from_s - g.grid_s) / p) * p; t <= to_s; t += p, ++n)
            sum += first_s + std::round((t - first_s) / q) * q - t;
        return n ? sum / n * 1000 : 0;
    }
};

TEST(SettleGrid, MeasuresItsWayToTheTrueGridAndSaysWhyItStopped)
{
    const ideal_song song{128.3, 0.417};
    const double length_s = 90;
    int phases = 0;
    const grid_phase phase = [&](grid_guess &g, int) {
        ++phases;
        g.grid_s += song.shift_ms(g, 0, length_s) / 1000;
        return true;
    };
    auto pieces_of = [&](int count) {
        return [&song, length_s, count](const grid_guess &g, shift_line &line) {
            std::vector<stretch_shift> s;
            for (int i = 0; i < count; ++i) {
                stretch_shift piece;
                piece.start_s = length_s * i / count;
                piece.end_s = length_s * (i + 1) / count;
                piece.shift_ms = song.shift_ms(g, piece.start_s, piece.end_s);
                piece.measured = true;
                s.push_back(piece);
            }
            line = fit_shift_line(s);
            return true;
        };
    };
    {
        SCOPED_TRACE("a grid 0.05 BPM slow and 17 ms early");
        grid_guess g{128.25, 0.4};
        shift_line line;
        EXPECT_EQ(settle_grid(g, phase, pieces_of(6), line), settle_end::settled);
        EXPECT_NEAR(g.bpm, 128.3, 0.0005);
        const double q = 60.0 / 128.3;
        EXPECT_NEAR(g.grid_s - 0.417 - std::round((g.grid_s - 0.417) / q) * q, 0, 0.0005);
        EXPECT_EQ(line.points, 6);
    }
    {
        SCOPED_TRACE("one round is not enough to settle");
        grid_guess g{128.25, 0.4};
        shift_line line;
        EXPECT_EQ(settle_grid(g, phase, pieces_of(6), line, 1), settle_end::rounds_out);
        EXPECT_NE(g.bpm, 128.25);
    }
    {
        SCOPED_TRACE("two pieces give no slope");
        grid_guess g{128.25, 0.4};
        shift_line line;
        EXPECT_EQ(settle_grid(g, phase, pieces_of(2), line), settle_end::no_slope);
        EXPECT_EQ(g.bpm, 128.25);
    }
    {
        SCOPED_TRACE("too short to cut");
        grid_guess g{128.25, 0.4};
        shift_line line;
        const grid_pieces none = [](const grid_guess &, shift_line &) { return false; };
        EXPECT_EQ(settle_grid(g, phase, none, line), settle_end::no_pieces);
    }
    {
        SCOPED_TRACE("nothing measured");
        grid_guess g{128.25, 0.4};
        shift_line line;
        phases = 0;
        int cut = 0;
        const grid_phase fails = [&](grid_guess &, int) { return ++phases > 1 ? false : true; };
        const grid_pieces counted = [&](const grid_guess &h, shift_line &l) {
            ++cut;
            return pieces_of(6)(h, l);
        };
        EXPECT_EQ(settle_grid(g, fails, counted, line), settle_end::unmeasured);
        EXPECT_EQ(phases, 2);
        EXPECT_EQ(cut, 1);
    }
}

} // namespace
