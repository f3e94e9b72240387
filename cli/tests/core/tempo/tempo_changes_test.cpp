// The pure parts of splitting a song where its tempo steps: the local tempo
// read in windows, the stretches cut from it, and the stretches' grids
// joined on the beats they share.
#include "tempo/tempo_changes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const double STEP = 32.0 / 22050.0; // the library's onset step at 22.05 kHz

// A tempo map: from `beat` on, `bpm`; beat 0 at `first_s`.
struct map_case {
    const char *name;
    double first_s;
    std::vector<timing_entry> steps;
    int beats;
    double drift_bpm; // gained every hundred beats
};

std::vector<double> beat_times(const map_case &m)
{
    std::vector<double> out;
    double t = m.first_s;
    for (int i = 0; i < m.beats; ++i) {
        out.push_back(t);
        double bpm = 0;
        for (const timing_entry &e : m.steps)
            if (i >= e.beat)
                bpm = e.value;
        t += 60.0 / (bpm + m.drift_bpm * i / 100.0);
    }
    return out;
}

// Kicks and snares on every beat, weaker hats between them, as an onset curve.
onset_curve curve_of(const std::vector<double> &beats)
{
    onset_curve c;
    c.step_s = STEP;
    c.values.assign(static_cast<size_t>((beats.back() + 1) / STEP), 0.01f);
    auto peak = [&](double t, double gain) {
        double pos = t / STEP;
        long i = static_cast<long>(std::floor(pos));
        for (long k = i - 2; k <= i + 3; ++k)
            if (k >= 0 && k < static_cast<long>(c.values.size()))
                c.values[static_cast<size_t>(k)] +=
                    static_cast<float>(gain * std::max(0.0, 1.5 - std::fabs(static_cast<double>(k) - pos)));
    };
    for (size_t i = 0; i + 1 < beats.size(); ++i) {
        peak(beats[i], 1.0);
        peak((beats[i] + beats[i + 1]) / 2, 0.3);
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

const map_case STEPPED[] = {
    {"120 to 150 on a bar line", 0.5, {{0, 120}, {96, 150}}, 200, 0},
    {"128.45 to 141.7 mid-bar", 0.25, {{0, 128.45}, {90, 141.7}}, 200, 0},
    {"two rising steps", 0.35, {{0, 120.5}, {64, 126.25}, {130, 132.8}}, 210, 0},
    {"a step down", 1.1, {{0, 160}, {100, 125}}, 200, 0},
};

TEST(TempoChanges, TheLocalTempoStepsWhereTheMusicDoesAndIsCutThere)
{
    for (const map_case &m : STEPPED) {
        SCOPED_TRACE(m.name);
        const std::vector<double> beats = beat_times(m);
        const std::vector<local_tempo> track = local_tempos(curve_of(beats), m.steps[0].value);
        ASSERT_GT(track.size(), 20u);
        const tempo_split split = split_by_tempo(track);
        EXPECT_EQ(split.doubt, split_doubt::none);
        ASSERT_EQ(split.stretches.size(), m.steps.size());
        for (size_t i = 0; i < m.steps.size(); ++i) {
            const rough_stretch &s = split.stretches[i];
            EXPECT_NEAR(s.bpm, m.steps[i].value, 0.003 * m.steps[i].value);
            // Each stretch's windows lie within its tempo, give or take the
            // windows that straddle a change.
            double from = beats[static_cast<size_t>(m.steps[i].beat)];
            double to = i + 1 < m.steps.size() ? beats[static_cast<size_t>(m.steps[i + 1].beat)] : beats.back();
            EXPECT_GT(s.core_from_s, from - LOCAL_TEMPO_WINDOW_S / 4);
            EXPECT_LT(s.core_to_s, to + LOCAL_TEMPO_WINDOW_S / 4);
            EXPECT_GT(s.core_to_s - s.core_from_s, (to - from) / 2);
        }
    }
}

TEST(TempoChanges, OneTempoOrAMovingOneIsNotCut)
{
    const struct {
        map_case m;
        split_doubt doubt;
    } cases[] = {
        {{"steady", 0.5, {{0, 137.25}}, 300, 0}, split_doubt::one},
        {{"a drift of 8 BPM every hundred beats", 0.5, {{0, 110}}, 300, 8}, split_doubt::wanders},
        {{"a slow drift of 2 BPM every hundred beats", 0.5, {{0, 130}}, 300, 2}, split_doubt::wanders},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m.name);
        const std::vector<local_tempo> track = local_tempos(curve_of(beat_times(c.m)), 137.25);
        ASSERT_GT(track.size(), 20u);
        const tempo_split split = split_by_tempo(track);
        EXPECT_EQ(split.doubt, c.doubt);
        if (c.doubt == split_doubt::wanders) {
            EXPECT_LT(split.covered, 0.6);
        }
    }
}

// The windows read around several references at once weigh each
// window's repetitions once for all of them: every track is the one read
// around its reference alone, to the last bit, and a reference with no
// octave to read (none, or one whose period does not fit in a window) gets
// an empty track without taking the others' away.
TEST(TempoChanges, TheLocalTempoAroundSeveralReferencesIsEachReadAlone)
{
    const onset_curve c = curve_of(beat_times(STEPPED[1]));
    const std::vector<double> references = {128.45, 256.9, 0, 192.675, 64.225, 385.35, 41};
    const std::vector<std::vector<local_tempo>> together = local_tempos(c, references);
    ASSERT_EQ(together.size(), references.size());
    EXPECT_TRUE(together[2].empty());
    for (size_t k = 0; k < references.size(); ++k) {
        SCOPED_TRACE(references[k]);
        const std::vector<local_tempo> alone = local_tempos(c, references[k]);
        if (references[k] > 0 && references[k] < 300) {
            EXPECT_GT(alone.size(), 20u);
        }
        ASSERT_EQ(together[k].size(), alone.size());
        for (size_t i = 0; i < alone.size(); ++i) {
            EXPECT_EQ(together[k][i].time_s, alone[i].time_s);
            EXPECT_EQ(together[k][i].bpm, alone[i].bpm);
        }
    }
}

TEST(TempoChanges, TooShortACurveHasNoLocalTempo)
{
    EXPECT_TRUE(local_tempos(curve_of({0.5, 1.0, 1.5, 2.0, 2.5}), 120).empty());
    EXPECT_TRUE(local_tempos(onset_curve(), 120).empty());
    EXPECT_EQ(split_by_tempo({}).doubt, split_doubt::wanders);
}

// The grids of a map's stretches as a fit would give them: a beat of each
// (the one in the middle of the stretch) and its BPM, fitted from a quarter
// window after the change to a quarter window before the next.
std::vector<stretch_grid> grids_of(const map_case &m, double duration, double phase_error_s = 0)
{
    const std::vector<double> beats = beat_times(m);
    std::vector<stretch_grid> out;
    for (size_t i = 0; i < m.steps.size(); ++i) {
        int a = static_cast<int>(m.steps[i].beat);
        int b = i + 1 < m.steps.size() ? static_cast<int>(m.steps[i + 1].beat) : m.beats - 1;
        stretch_grid g;
        g.bpm = m.steps[i].value;
        g.grid_s = beats[static_cast<size_t>((a + b) / 2)] + (i ? phase_error_s : 0);
        g.from_s = i ? beats[static_cast<size_t>(a)] + LOCAL_TEMPO_WINDOW_S / 4 : 0;
        g.to_s = i + 1 < m.steps.size() ? beats[static_cast<size_t>(b)] - LOCAL_TEMPO_WINDOW_S / 4 : duration;
        out.push_back(g);
    }
    return out;
}

TEST(TempoChanges, StretchesJoinOnTheBeatTheyShare)
{
    for (const map_case &m : STEPPED) {
        SCOPED_TRACE(m.name);
        const std::vector<double> beats = beat_times(m);
        // The first clear attack a little after beat 0: beat 0 stays.
        const onset_curve c = curve_of(beats);
        joined_map j = join_stretches(grids_of(m, beats.back() + 1), reader_of(c), m.first_s + 0.01,
                                      beats.back() + 1);
        EXPECT_EQ(j.doubt, join_doubt::none);
        EXPECT_NEAR(j.first_beat_s, m.first_s, 1e-9);
        ASSERT_EQ(j.bpms.size(), m.steps.size());
        for (size_t i = 0; i < m.steps.size(); ++i) {
            EXPECT_EQ(j.bpms[i].beat, m.steps[i].beat);
            EXPECT_EQ(j.bpms[i].value, m.steps[i].value);
            EXPECT_NEAR(j.change_s[i], beats[static_cast<size_t>(m.steps[i].beat)], 1e-6);
        }
        timing t = timing_of(j.bpms, j.first_beat_s);
        EXPECT_NEAR(t.offset, -m.first_s, 1e-9);
        EXPECT_GE(last_beat_within(t, beats.back() + 0.001), m.beats);
    }
}

TEST(TempoChanges, StretchesThatDoNotMeetOrAreShortDoNotJoin)
{
    const map_case &m = STEPPED[0];
    const double duration = beat_times(m).back() + 1;
    // The later grid a third of a beat off: its beats never meet the earlier's.
    const onset_curve c = curve_of(beat_times(m));
    joined_map apart = join_stretches(grids_of(m, duration, 0.4 / 3), reader_of(c), -1, duration);
    EXPECT_EQ(apart.doubt, join_doubt::apart);
    EXPECT_EQ(apart.at, 1);
    EXPECT_GT(apart.mismatch_ms, 10);

    const map_case brief = {"a stretch of 20 beats", 0.5, {{0, 120}, {96, 150}, {116, 120}}, 220, 0};
    std::vector<stretch_grid> grids = grids_of(brief, beat_times(brief).back() + 1);
    const onset_curve cb = curve_of(beat_times(brief));
    joined_map short_ = join_stretches(grids, reader_of(cb), -1, beat_times(brief).back() + 1);
    EXPECT_EQ(short_.doubt, join_doubt::too_short);
    EXPECT_EQ(short_.at, 1);
}

} // namespace

namespace {

tempo_split split_of(std::vector<double> bpms, double covered = 1)
{
    tempo_split s;
    s.covered = covered;
    for (size_t i = 0; i < bpms.size(); ++i)
        s.stretches.push_back({60.0 * static_cast<double>(i), 60.0 * static_cast<double>(i) + 50, bpms[i]});
    if (bpms.size() < 2)
        s.doubt = split_doubt::one;
    return s;
}

// One song's local tempos read around several references (as the windows
// read a rising song around half, its tempo, one and a half and x3/2 of it):
// the reading mapped is the one that steps least, then the nearest the
// charts' range; a song not cut keeps the reading that covers the most.
TEST(TempoChanges, TheReadingThatStepsLeastIsMapped)
{
    const struct {
        const char *name;
        std::vector<tempo_split> splits;
        size_t chosen;
    } cases[] = {
        {"a third stretch read at a third of its tempo",
         {split_of({60.2, 63.2, 44.3}), split_of({120.6, 126.3, 132.6}),
          split_of({240.4, 126.3, 132.6}), split_of({120.6, 126.3, 66.4})},
         1},
        {"every stretch at a third, at half, at its tempo",
         {split_of({42.8, 47.2, 42.8}), split_of({64.2, 70.8, 64.2}), split_of({128.6, 141.8, 128.6})},
         2},
        {"one covering much more is taken first",
         {split_of({60.2, 63.2, 44.3}), split_of({120.6, 126.3, 132.6}, 0.7)},
         0},
        {"the one covering the most is not cut: nothing else is looked at",
         {split_of({120.0}), split_of({120.6, 126.3}, 0.97)},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_split(c.splits), c.chosen);
    }
}

stretch_octaves octaves_of(std::vector<fitted_tempo> tempos, int pick)
{
    stretch_octaves s;
    s.tempos = tempos;
    s.pick = pick;
    return s;
}

// Neighbouring stretches picked an octave apart are taken in one octave
// when they can be; a step that is not an octave, or an octave neither
// stretch fits across, is left as the attacks say.
TEST(TempoChanges, NeighboursAnOctaveApartAreTakenInOne)
{
    const struct {
        const char *name;
        std::vector<stretch_octaves> stretches;
        std::vector<int> picks;
    } cases[] = {
        {"felt at 67 and lifted into the charts' range, then 73",
         {octaves_of({{67, true, 110}, {134, true, 58}}, 1), octaves_of({{73, true, 113}, {146, true, 57}}, 0)},
         {1, 1}},
        {"73, then felt at 67 and lifted",
         {octaves_of({{73, true, 113}, {146, true, 57}}, 0), octaves_of({{67, true, 110}, {134, true, 58}}, 1)},
         {1, 1}},
        {"both octaves in range: the attacks of both together pick",
         {octaves_of({{100, true, 50}, {200, true, 20}}, 0), octaves_of({{105, true, 60}, {210, true, 24}}, 1)},
         {0, 0}},
        {"a step, not an octave", {octaves_of({{120, true, 50}}, 0), octaves_of({{126, true, 50}}, 0)}, {0, 0}},
        {"an octave neither fits across",
         {octaves_of({{100, true, 50}, {200, false, 0}}, 0), octaves_of({{200, true, 50}, {100, false, 0}}, 0)},
         {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<stretch_octaves> s = c.stretches;
        pick_one_octave(s);
        ASSERT_EQ(s.size(), c.picks.size());
        for (size_t i = 0; i < s.size(); ++i)
            EXPECT_EQ(s[i].pick, c.picks[i]) << "stretch " << i;
    }
}

} // namespace
