// Local offsets of groups of eight beats, the offset fix built from them and
// its settled form, pinned on designed onset curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "designed_song.h"
#include "failing_alloc.h"
#include "offset_fix.h"

namespace {

const double NaN = std::nan("");
const int SPACING = 200;  // ms between beats: windows of +-60 ms never overlap

// A song with one group of eight beats per entry of `offsets`, each beat
// carrying a spike of `height` at that lag (NaN: no spike, a silent group).
struct grouped {
    std::vector<double> beats;
    sp_song *song;
};

grouped song_with_groups(const std::vector<double> &offsets, float height = 4.0f)
{
    grouped g;
    g.beats = grid(8 * (int)offsets.size(), 100, SPACING);
    std::vector<float> curve(200 + SPACING * g.beats.size(), 0.0f);
    for (size_t i = 0; i < offsets.size(); i++) {
        if (std::isnan(offsets[i]))
            continue;
        std::vector<double> group(g.beats.begin() + 8 * i, g.beats.begin() + 8 * i + 8);
        mark(curve, group, (int)offsets[i], height);
    }
    g.song = designed_song(curve);
    return g;
}

struct LocalCase {
    const char *what;
    std::vector<std::pair<int, float>> pattern;  // lag, value around every beat
    double baseline;                             // added at every lag -60 .. 60
    double expected;                             // NaN: not clear
};

TEST(LocalOffsets, ClearPeakAndParabolaCorrection)
{
    const LocalCase cases[] = {
        {"peak at the lower end lag", {{-60, 5}}, 0, NaN},
        {"peak at the upper end lag", {{60, 5}}, 0, NaN},
        {"peak next to the end lag", {{59, 5}}, 0, 59},
        {"silence: all sums equal", {}, 0, NaN},
        {"flat but not silent", {}, 1, NaN},
        {"median 0: any inner peak is clear", {{-7, 0.25f}}, 0, -7},
        {"best exactly 1.5 x median", {{5, 1}}, 2, 5},
        {"best just under 1.5 x median", {{5, 0.875f}}, 2, NaN},
        {"parabola through 1, 3, 2", {{4, 1}, {5, 3}, {6, 2}}, 0, 5 + 1.0 / 6},
        {"two equal adjacent maxima: halfway", {{4, 1}, {5, 3}, {6, 3}, {7, 1}}, 0, 5.5},
        {"two equal separate maxima: the earlier", {{-20, 3}, {30, 3}}, 0, -20},
    };
    for (const LocalCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> beats = grid(8, 100, SPACING);
        std::vector<float> curve(100 + 8 * SPACING + 100, 0.0f);
        for (int lag = -60; lag <= 60; lag++)
            mark(curve, beats, lag, (float)c.baseline);
        for (const auto &p : c.pattern)
            mark(curve, beats, p.first, p.second);
        sp_song *song = designed_song(curve);
        local_offset out[1];
        ASSERT_EQ(local_offsets(song, beats.data(), 8, out), 1);
        EXPECT_DOUBLE_EQ(out[0].time, 0.5 * (beats[0] + beats[7]));
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(out[0].offset_ms)) << out[0].offset_ms;
        else
            EXPECT_NEAR(out[0].offset_ms, c.expected, 1e-12);
        sp_free(song);
    }
}

TEST(LocalOffsets, OneGroupPerWholeEightBeatsInTheGivenOrder)
{
    grouped g = song_with_groups({10, -20, 30});
    local_offset out[3];
    // Fewer than eight beats write nothing (a null destination would crash).
    EXPECT_EQ(local_offsets(g.song, g.beats.data(), 0, nullptr), 0);
    EXPECT_EQ(local_offsets(g.song, g.beats.data(), 7, nullptr), 0);
    EXPECT_EQ(local_offsets(g.song, g.beats.data(), 8, out), 1);
    EXPECT_DOUBLE_EQ(out[0].offset_ms, 10);
    // Fifteen beats: one group, the last seven ignored.
    EXPECT_EQ(local_offsets(g.song, g.beats.data(), 15, out), 1);
    EXPECT_EQ(local_offsets(g.song, g.beats.data(), 23, out), 2);
    EXPECT_DOUBLE_EQ(out[1].offset_ms, -20);
    EXPECT_DOUBLE_EQ(out[1].time, 0.5 * (g.beats[8] + g.beats[15]));
    // Beats are grouped as given, not sorted: reversed, the first group is
    // the last eight beats.
    std::vector<double> reversed(g.beats.rbegin(), g.beats.rend());
    EXPECT_EQ(local_offsets(g.song, reversed.data(), 24, out), 3);
    EXPECT_DOUBLE_EQ(out[0].offset_ms, 30);
    EXPECT_DOUBLE_EQ(out[0].time, 0.5 * (g.beats[23] + g.beats[16]));
    sp_free(g.song);
}

struct FixCase {
    const char *what;
    std::vector<double> offsets;  // per group; NaN: no clear peak
    bool fixed;
    int kept;
    double shift, low, high;
};

TEST(FixNear, NeighbourTestMedianAndSpread)
{
    std::vector<double> ramp10, ramp20;
    for (int i = 0; i < 10; i++)
        ramp10.push_back(i);
    for (int i = 0; i < 20; i++)
        ramp20.push_back(i);
    const FixCase cases[] = {
        // The outlier is dropped from the median but counts in the spread.
        {"one outlier", {0, 0, 0, 0, 30, 0, 0, 0, 0, 0}, true, 9, 0, 0, 30},
        // 11 sits on the upper middle of its four-wide window (0 2 11 12);
        // 2 is 9 ms from its window's median 11.
        {"upper middle of an even window", {0, 11, 2, 12, 13}, true, 4, 12, -12, 1},
        {"8 ms from the window's median is consistent", {0, 0, 8, 0, 0}, true, 5, 0, 0, 8},
        {"exactly four consistent", {5, 5, 5, 5}, true, 4, 5, 0, 0},
        {"three consistent", {5, 5, 5}, false, 0, 0, 0, 0},
        {"three consistent of five clear", {0, 0, 30, 0, -30}, false, 0, 0, 0, 0},
        // Groups without a clear peak leave no gap between their neighbours;
        // the median of 2 4 6 8 is the upper middle, 6.
        {"silent groups in between", {NaN, 4, NaN, 6, NaN, 2, 8, NaN}, true, 4, 6, -4, 2},
        {"spread positions of ten", ramp10, true, 10, 5, -4, 4},
        {"spread positions of twenty", ramp20, true, 20, 10, -8, 8},
        {"no clear group at all", {NaN, NaN, NaN, NaN, NaN}, false, 0, 0, 0, 0},
    };
    for (const FixCase &c : cases) {
        SCOPED_TRACE(c.what);
        grouped g = song_with_groups(c.offsets);
        g.song->current_offset = 1.25;
        choice out;
        memset(&out, 0, sizeof out);
        out.strength = 0.375;
        const int fixed = fix_near(g.song, g.beats.data(), (int)g.beats.size(), 0.0, &out,
                                   nullptr, nullptr);
        ASSERT_EQ(fixed, c.fixed ? 1 : 0);
        if (c.fixed) {
            EXPECT_EQ(out.kept_count, c.kept);
            EXPECT_NEAR(out.shift_ms, c.shift, 1e-9);
            EXPECT_NEAR(out.offset, 1.25 - c.shift / 1000, 1e-12);
            EXPECT_NEAR(out.spread_low_ms, c.low, 1e-12);
            EXPECT_NEAR(out.spread_high_ms, c.high, 1e-12);
            EXPECT_EQ(out.strength, 0.375);  // left for the choices
        }
        sp_free(g.song);
    }
}

TEST(FixNear, AnyShiftThatSeesTheAttacksLandsOnThem)
{
    grouped g = song_with_groups(std::vector<double>(6, 20));
    g.song->current_offset = -0.5;
    for (double shift : {0.0, 15.0, -30.0, 55.0}) {
        SCOPED_TRACE(shift);
        choice out;
        ASSERT_EQ(fix_near(g.song, g.beats.data(), 48, shift, &out, nullptr, nullptr), 1);
        EXPECT_NEAR(out.shift_ms, 20.0, 1e-9);
        EXPECT_NEAR(out.offset, -0.52, 1e-12);
    }
    sp_free(g.song);
}

TEST(FixNear, HandsOverItsLocalOffsetsAlsoWhenItFails)
{
    grouped g = song_with_groups({NaN, 7, NaN});
    std::vector<local_offset> list(3);
    int count = -1;
    choice out;
    EXPECT_EQ(fix_near(g.song, g.beats.data(), 24, 0.0, &out, list.data(), &count), 0);
    ASSERT_EQ(count, 3);
    EXPECT_TRUE(std::isnan(list[0].offset_ms));
    EXPECT_DOUBLE_EQ(list[1].offset_ms, 7);
    EXPECT_DOUBLE_EQ(list[2].time, 0.5 * (g.beats[16] + g.beats[23]));
    // Too few beats for a group: a count of 0 is still written.
    count = -1;
    EXPECT_EQ(fix_near(g.song, g.beats.data(), 7, 0.0, &out, list.data(), &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(fix_near(g.song, g.beats.data(), 0, 0.0, &out, list.data(), &count), 0);
    EXPECT_EQ(fix_near(g.song, g.beats.data(), -4, 0.0, &out, list.data(), &count), 0);
    EXPECT_EQ(count, 0);
    sp_free(g.song);
}

TEST(FixNear, TheShiftMovesTheBeatsBeforeTheyAreAccepted)
{
    // Sixteen beats from 0 ms, 200 ms apart, in a song that ends 10 ms after
    // the last one.
    std::vector<double> beats = grid(16, 0, SPACING);
    std::vector<float> curve(15 * SPACING + 11, 0.0f);
    sp_song *song = designed_song(curve);
    local_offset list[2];
    int count = -1;
    choice out;
    fix_near(song, beats.data(), 16, 0.0, &out, list, &count);
    EXPECT_EQ(count, 2);
    // 1 ms earlier, the first beat falls before 0 and is skipped: one group,
    // of the beats 1 .. 8.
    fix_near(song, beats.data(), 16, -1.0, &out, list, &count);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(list[0].time, 0.5 * (beats[1] + beats[8]) - 0.001, 1e-12);
    // 12 ms later, the last beat falls past the end: the scan stops there.
    fix_near(song, beats.data(), 16, 12.0, &out, list, &count);
    EXPECT_EQ(count, 1);
    // Not-a-number and negative times are skipped without ending the scan;
    // a time past the end ends it.
    std::vector<double> messy = {NaN, -1.0};
    messy.insert(messy.end(), beats.begin(), beats.end());
    messy.insert(messy.begin() + 9, NaN);
    fix_near(song, messy.data(), (int)messy.size(), 0.0, &out, list, &count);
    EXPECT_EQ(count, 2);
    messy.insert(messy.begin() + 5, 99.0);
    fix_near(song, messy.data(), (int)messy.size(), 0.0, &out, list, &count);
    EXPECT_EQ(count, 0);
    sp_free(song);
}

TEST(FixNear, AFailedAllocationWritesNothing)
{
    grouped g = song_with_groups(std::vector<double>(5, 3));
    for (long k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        choice out, before;
        memset(&out, 0x5a, sizeof out);
        before = out;
        local_offset list[5];
        int count = -7;
        {
            failing_alloc::Scope fail(k);
            EXPECT_EQ(fix_near(g.song, g.beats.data(), 40, 0.0, &out, list, &count), 0);
        }
        EXPECT_EQ(count, -7);
        EXPECT_EQ(memcmp(&out, &before, sizeof out), 0);
    }
    choice out;
    failing_alloc::Scope count_only(1000);
    EXPECT_EQ(fix_near(g.song, g.beats.data(), 40, 0.0, &out, nullptr, nullptr), 1);
    EXPECT_EQ(failing_alloc::attempts(), 4);
    sp_free(g.song);
}

// Spikes of growing height at growing lags around every beat, 400 ms apart.
sp_song *ladder(const std::vector<std::pair<int, float>> &spikes, std::vector<double> &beats)
{
    beats = grid(48, 100, 400);
    std::vector<float> curve(100 + 48 * 400 + 300, 0.0f);
    for (const auto &s : spikes)
        mark(curve, beats, s.first, s.second);
    return designed_song(curve);
}

struct SettleCase {
    const char *what;
    std::vector<std::pair<int, float>> spikes;
    double start, shift;
    long passes;
};

TEST(SettledFixNear, RepeatsOnceWhenTheFixMovedTwoMillisecondsOrMore)
{
    const SettleCase cases[] = {
        {"1.5 ms: one pass", {{0, 1}, {1, 3}, {2, 3}}, 0, 1.5, 1},
        {"2 ms: a second pass", {{2, 3}}, 0, 2, 2},
        // At 10 the first pass sees 0 and 65 and lands on 65; the second
        // sees 65 and 120 and lands on 120; a third would have found 175.
        {"second pass taken, no third", {{0, 1}, {65, 2}, {120, 3}, {175, 4}}, 10, 120, 2},
        // From 0 the first pass lands on 50; from 50 the stronger spike at
        // 110 sits on the end lag, so the second pass finds nothing.
        {"second pass failing keeps the first", {{50, 2}, {110, 3}}, 0, 50, 2},
    };
    for (const SettleCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> beats;
        sp_song *song = ladder(c.spikes, beats);
        choice out;
        failing_alloc::Scope count_only(1000);
        ASSERT_EQ(settled_fix_near(song, beats.data(), 48, c.start, &out), 1);
        EXPECT_NEAR(out.shift_ms, c.shift, 1e-9);
        EXPECT_EQ(failing_alloc::attempts(), 4 * c.passes);
        sp_free(song);
    }
    std::vector<double> beats;
    sp_song *song = ladder({}, beats);
    choice out;
    EXPECT_EQ(settled_fix_near(song, beats.data(), 48, 0.0, &out), 0);
    sp_free(song);
}

} // namespace
