#include "timing/timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formats/stepmania.h"

namespace {

const double INF = std::numeric_limits<double>::infinity();

timing make(const char *bpms, const char *stops = "", const char *delays = "",
            const char *warps = "", double offset = 0)
{
    timing t;
    t.offset = offset;
    std::string error;
    EXPECT_TRUE(parse_timing_list(bpms, t.bpms, error)) << error;
    EXPECT_TRUE(parse_timing_list(stops, t.stops, error)) << error;
    EXPECT_TRUE(parse_timing_list(delays, t.delays, error)) << error;
    EXPECT_TRUE(parse_timing_list(warps, t.warps, error)) << error;
    EXPECT_TRUE(normalise_timing(t, error)) << error;
    return t;
}

struct beats_case {
    const char *name;
    timing t;
    double end_seconds;
    double last_beat;
    std::vector<double> expected; // worked out by hand
};

} // namespace

TEST(Timing, HeardBeatsMatchHandComputedTimes)
{
    // 120 BPM is 0.5 s per beat, 60 BPM 1 s per beat.
    const beats_case cases[] = {
        {"constant BPM, beat 0 heard at -offset", make("0=120", "", "", "", -0.1), 2.0, INF,
         {0.1, 0.6, 1.1, 1.6}},
        {"beats before beat 0 follow the first BPM", make("0=120,4=60", "", "", "", -1.2), 2.0,
         INF, {0.2, 0.7, 1.2, 1.7}},
        {"BPM change on a beat", make("0=120,4=60"), 4.0, INF, {0, 0.5, 1, 1.5, 2, 3, 4}},
        {"BPM change between beats", make("0=120,1.5=60"), 2.3, INF, {0, 0.5, 1.25, 2.25}},
        {"a stop holds after its beat", make("0=120", "2=1.0"), 3.0, INF, {0, 0.5, 1, 2.5, 3}},
        {"a delay holds before its beat", make("0=120", "", "2=1.0"), 3.0, INF,
         {0, 0.5, 2, 2.5, 3}},
        {"stop and delay on the same beat", make("0=120", "1=0.25", "1=0.5"), 2.0, INF,
         {0, 1.0, 1.75}},
        {"beats inside a warp are not heard", make("0=120", "", "", "2=2"), 2.0, INF,
         {0, 0.5, 1.0, 1.5, 2.0}},
        {"a warp that starts between beats", make("0=120", "", "", "1.5=1"), 1.6, INF,
         {0, 0.5, 1.0, 1.5}},
        {"an old negative stop is a warp", make("0=120", "2=-1.0"), 2.0, INF,
         {0, 0.5, 1.0, 1.5, 2.0}},
        {"an old negative BPM is a warp", make("0=120,2=-120,3=120"), 2.0, INF,
         {0, 0.5, 1.0, 1.5, 2.0}},
        {"a BPM change after a negative BPM", make("0=120,2=-120,3=120,6=60"), 4.0, INF,
         {0, 0.5, 1, 1.5, 2, 3, 4}},
        {"a BPM change inside the warp of a negative stop", make("0=120,4=60", "3=-1.0"), 3.0,
         INF, {0, 0.5, 1.0, 2.0, 3.0}},
        {"a BPM change after a negative stop", make("0=120,6=60", "2=-1.0"), 3.0, INF,
         {0, 0.5, 1.0, 1.5, 2.0, 3.0}},
        {"a stop inside a warp keeps its beat", make("0=120", "3=0.5", "", "2=2"), 2.0, INF,
         {0, 0.5, 1.0, 1.5, 2.0}},
        {"no beats from the end of the last measure on", make("0=120"), 100, 4, {0, 0.5, 1, 1.5}},
        {"beats heard before 0 s are left out", make("0=60", "", "", "", 1.5), 3.0, INF,
         {0.5, 1.5, 2.5}},
    };
    for (const beats_case &c : cases) {
        std::vector<double> got = heard_beat_times(c.t, c.end_seconds, c.last_beat);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-9) << c.name << ", beat " << i;
    }
}

TEST(Timing, StopInsideWarpIsHeardAtTheWarpTime)
{
    // Warp [2, 4) with a stop of 0.5 s at beat 3: beat 3 is heard at the
    // time the warp happens (1.0 s); beat 4 comes after the stop.
    beat_clock clock(make("0=120", "3=0.5", "", "2=2"));
    EXPECT_FALSE(clock.warped(3));
    EXPECT_TRUE(clock.warped(2));
    EXPECT_NEAR(clock.time_at(3), 1.0, 1e-12);
    EXPECT_NEAR(clock.time_at(4), 1.5, 1e-12);
}

TEST(Timing, OverlappingWarpsJoin)
{
    beat_clock clock(make("0=120", "", "", "1=2,2=3"));
    EXPECT_TRUE(clock.warped(4.5));
    EXPECT_FALSE(clock.warped(5));
    EXPECT_NEAR(clock.time_at(5), 0.5, 1e-12);
}

TEST(Timing, HugeBpmIsCappedNotExhausting)
{
    std::vector<double> t = heard_beat_times(make("0=100000000"), 60, INF, 5000);
    EXPECT_EQ(t.size(), 5000u);
}

TEST(Timing, BeatsHeardAtOneMomentAreGivenOnce)
{
    // At 1e18 BPM after a delay of 100 s, the 44 beats of the chart all
    // fall on 100 s exactly: the measurement must not be handed 44 copies
    // of one beat.
    std::vector<double> t = heard_beat_times(make("0=1e18", "", "0=100"), 200, 44);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0], 100.0);
}

TEST(Timing, WalksEndWhateverTheOffset)
{
    // The walk starts at the first beat heard, not at beat 0: a beat 0
    // heard a billion seconds before the music still gives the beats of
    // the music at once, and offsets with no time in them give none.
    struct {
        double offset, bpm;
        std::vector<double> expected;
    } cases[] = {
        {1e9, 120, {0, 0.5, 1, 1.5, 2}},
        {1e12, 60, {0, 1, 2}},
        {-1e17, 7, {}},
        {std::nan(""), 120, {}},
        {INF, 120, {}},
        {-INF, 120, {}},
    };
    for (const auto &c : cases) {
        timing t;
        t.offset = c.offset;
        t.bpms.push_back({0, c.bpm});
        bool capped = true;
        std::vector<double> got = heard_beat_times(t, 2.0, INF, 1000, &capped);
        EXPECT_FALSE(capped) << c.offset;
        ASSERT_EQ(got.size(), c.expected.size()) << c.offset;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-9) << c.offset;
    }
}

TEST(Timing, HugeListsGiveTheRightBeats)
{
    // Large enough that a walk over every list entry per beat or per entry
    // would not finish; the results are checked beat by beat.
    const int n = 300000;
    std::string bpms, warps, negative;
    for (int k = 0; k < n; ++k) {
        bpms += std::to_string(k) + (k % 2 ? "=60," : "=120,");
        if (k < 100000)
            warps += std::to_string(2 * k + 1) + "=1,";
        if (k % 4 == 0)
            negative += std::to_string(k) + "=120," + std::to_string(k + 1) + "=-120," +
                        std::to_string(k + 2) + "=120,";
    }
    // Alternating 0.5 s and 1 s beats: beat 2m is heard at 1.5m s.
    std::vector<double> t = heard_beat_times(make(bpms.c_str()), 1e9, n);
    ASSERT_EQ(t.size(), static_cast<size_t>(n));
    for (int m = 0; 2 * m < n; ++m)
        ASSERT_NEAR(t[2 * m], 1.5 * m, 1e-6) << m;

    // 100,000 warps of one beat at each odd beat: the even beats are heard,
    // 0.5 s apart.
    t = heard_beat_times(make("0=120", "", "", warps.c_str()), 1e9, 200000);
    ASSERT_EQ(t.size(), 100000u);
    for (size_t m = 0; m < t.size(); ++m)
        ASSERT_NEAR(t[m], 0.5 * static_cast<double>(m), 1e-6) << m;

    // 75,000 negative BPMs of one beat: each skips two beats, and the beats
    // that are heard come 0.5 s apart.
    t = heard_beat_times(make(negative.c_str()), 1e9, n);
    ASSERT_EQ(t.size(), static_cast<size_t>(n / 2));
    for (size_t m = 0; m < t.size(); ++m)
        ASSERT_NEAR(t[m], 0.5 * static_cast<double>(m), 1e-6) << m;
}

TEST(Timing, StretchesTakeExactlyTheSongsBeats)
{
    // Worked out by hand for 40 s of music.
    const struct {
        const char *name;
        timing t;
        size_t second; // beats of the second stretch
    } cases[] = {
        // 64 beats at 1e20 BPM after a delay, and beat 128 after them, all
        // sound at 33 s: the song is measured on one of them, and so is its
        // stretch.
        {"beats at one moment", make("0=120,64=1e20,128=120", "", "64=1"), 1},
        // Beat -1 at 0.5 s; beat 8 at 9.5 s, then every 0.5 s.
        {"beats before beat 0", make("0=60,8=120", "", "", "", -1.5), 62},
        // The negative BPM warps over beats 16 and 17: its stretch is empty.
        {"a warp of a negative BPM", make("0=120,16=-120,17=120,40=90", "8=0.5"), 0},
        // The first BPM holds before its beat; beat 20 at 10 s, then 1 s apart.
        {"the first BPM after beat 0", make("4=120,20=60"), 31},
        {"two BPMs on one beat", make("0=120,8=90,8=150"), 0},
    };
    for (const auto &c : cases) {
        std::vector<heard_beat> song = heard_beats(c.t, 40, INF);
        std::vector<double> times = heard_beat_times(c.t, 40, INF);
        ASSERT_EQ(song.size(), times.size()) << c.name;
        for (size_t i = 0; i < song.size(); ++i)
            EXPECT_EQ(song[i].time, times[i]) << c.name;
        std::vector<bpm_stretch> parts = stretches_by_bpm(c.t, song);
        ASSERT_EQ(parts.size(), c.t.bpms.size()) << c.name;
        // Side by side, they are the song's beats, each once, each in the
        // stretch of its BPM.
        size_t next = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].first, next) << c.name << ", stretch " << i;
            for (size_t k = parts[i].first; k < parts[i].last; ++k) {
                if (i > 0) {
                    EXPECT_GE(song[k].beat, c.t.bpms[i].beat) << c.name;
                }
                if (i + 1 < parts.size()) {
                    EXPECT_LT(song[k].beat, c.t.bpms[i + 1].beat) << c.name;
                }
            }
            next = parts[i].last;
        }
        EXPECT_EQ(next, song.size()) << c.name;
        EXPECT_EQ(parts[1].last - parts[1].first, c.second) << c.name;
    }
}
