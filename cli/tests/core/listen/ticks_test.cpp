// Where the ticks go, how they are mixed into the music, and the times
// --listen-from and --listen-for take.
#include <gtest/gtest.h>

#include <cmath>

#include "listen/ticks.h"

namespace {

// 120 BPM, a stop of 0.25 s after beat 4 is heard, 60 BPM from beat 6 on.
timing stop_and_change(double offset)
{
    timing t;
    t.offset = offset;
    t.bpms = {{0, 120}, {6, 60}};
    t.stops = {{4, 0.25}};
    return t;
}

} // namespace

TEST(Ticks, FollowTheBeatsThroughAStopAndABpmChange)
{
    // Worked out by hand, at 1000 Hz so that a sample is a millisecond:
    // beats 0..4 every 0.5 s from 0.1 s; the stop holds after beat 4; beat
    // 5 comes half a second after it ends; one second per beat from beat 6.
    struct {
        double offset;
        std::vector<int64_t> samples;
    } cases[] = {
        {-0.1, {100, 600, 1100, 1600, 2100, 2850, 3350, 4350, 5350, 6350}},
        // The suggested #OFFSET moves every tick by the same amount.
        {-0.125, {125, 625, 1125, 1625, 2125, 2875, 3375, 4375, 5375, 6375}},
        // Beats before the music starts are not ticked.
        {0.45, {50, 550, 1050, 1550, 2300, 2800, 3800, 4800, 5800}},
    };
    for (const auto &c : cases) {
        std::vector<tick> ticks = place_ticks(stop_and_change(0), c.offset, 10, 1000, 7000);
        std::vector<int64_t> at;
        for (const tick &t : ticks)
            at.push_back(t.sample);
        EXPECT_EQ(at, c.samples) << "offset " << c.offset;
    }
}

TEST(Ticks, AccentsFallOnTheFirstBeatOfEachMeasure)
{
    std::vector<tick> ticks = place_ticks(stop_and_change(-0.1), -0.1, 10, 1000, 7000);
    ASSERT_EQ(ticks.size(), 10u);
    for (size_t beat = 0; beat < ticks.size(); ++beat)
        EXPECT_EQ(ticks[beat].accent, beat % 4 == 0) << "beat " << beat;
    // With the first beats before the music, beat 4 is still the accent.
    std::vector<tick> late = place_ticks(stop_and_change(0), 0.45, 10, 1000, 7000);
    ASSERT_EQ(late.size(), 9u);
    EXPECT_EQ(late[3].sample, 1550); // beat 4
    EXPECT_TRUE(late[3].accent);
    EXPECT_FALSE(late[0].accent);
}

TEST(Ticks, OnlyTheBeatsOfTheChartInsideTheMusic)
{
    // The chart's notes end at beat 3: no tick after it, as no beat after
    // it was measured; the music ends at 1.2 s.
    EXPECT_EQ(place_ticks(stop_and_change(0), -0.1, 3, 1000, 7000).size(), 3u);
    EXPECT_EQ(place_ticks(stop_and_change(0), -0.1, 10, 1000, 1200).size(), 3u);
    EXPECT_TRUE(place_ticks(stop_and_change(0), -0.1, 10, 1000, 0).empty());
}

TEST(Ticks, MixedOverTheMusicAtHalfItsLevel)
{
    const int rate = 8000;
    std::vector<float> music(rate * 2);
    for (size_t i = 0; i < music.size(); ++i)
        music[i] = static_cast<float>(0.6 * std::sin(0.01 * static_cast<double>(i)));
    std::vector<tick> ticks = {{1000, true}, {5000, false}, {5100, true}};
    tick_levels levels = levels_for(music.data(), static_cast<int64_t>(music.size()));
    listen_span span{800, 6000};
    stereo_pcm pcm = mix_ticks(music.data(), static_cast<int64_t>(music.size()), rate, ticks,
                               levels, span);
    ASSERT_EQ(pcm.frames(), 6000);
    EXPECT_EQ(pcm.rate, rate);
    std::vector<double> residual;
    for (int64_t i = 0; i < pcm.frames(); ++i) {
        EXPECT_EQ(pcm.samples[2 * i], pcm.samples[2 * i + 1]) << "the two channels differ at " << i;
        residual.push_back(pcm.samples[2 * i] / 32767.0 - 0.5 * music[span.first + i]);
    }
    auto at = [&](int64_t song_sample) { return residual[song_sample - span.first]; };
    // Before the first tick: the music alone, at half its level.
    for (int64_t i = 800; i < 1000; ++i)
        EXPECT_NEAR(at(i), 0, 1.0 / 32767) << i;
    // Each tick starts at its peak on its own sample; an accent twice as loud.
    EXPECT_NEAR(at(1000), levels.accent_peak, 1.0 / 32767);
    EXPECT_NEAR(at(5000), levels.beat_peak, 1.0 / 32767);
    EXPECT_NEAR(at(5100), levels.accent_peak, 1.0 / 32767);
    EXPECT_NEAR(levels.accent_peak, 2 * levels.beat_peak, 1e-12);
    // A tick is over after 30 ms, or where the next one starts.
    for (int64_t i = 1000 + tick_length(rate); i < 5000; ++i)
        EXPECT_NEAR(at(i), 0, 1.0 / 32767) << i;
    EXPECT_NEAR(at(5099), levels.beat_peak * tick_sample(false, 99, rate), 1.0 / 32767);
}

TEST(Ticks, LevelsFollowTheMusicAndNeverClip)
{
    std::vector<float> silence(1000, 0.0f), loud(1000);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = i % 2 ? 1.0f : -1.0f;
    tick_levels quiet = levels_for(silence.data(), 1000);
    tick_levels full = levels_for(loud.data(), 1000);
    EXPECT_GT(quiet.accent_peak, 0.1); // still heard over silence
    EXPECT_GT(full.accent_peak, quiet.accent_peak);
    EXPECT_LE(full.music_gain + full.accent_peak, 1.0);
    // Full-scale music with ticks on top stays within full scale.
    std::vector<tick> ticks = {{0, true}, {10, true}, {500, false}};
    stereo_pcm pcm = mix_ticks(loud.data(), 1000, 1000, ticks, full, {0, 1000});
    for (int16_t s : pcm.samples)
        EXPECT_LE(std::abs(static_cast<int>(s)), 32767);
}

TEST(Ticks, TheStretchAskedFor)
{
    struct {
        double from, length;
        bool ok;
        int64_t first, count;
    } cases[] = {
        {0, 0, true, 0, 10000},      // the whole song
        {2, 0, true, 2000, 8000},    // from 2 s to the end
        {2, 3, true, 2000, 3000},    // 3 s from 2 s
        {8, 5, true, 8000, 2000},    // cut at the end of the music
        {10, 0, false, 0, 0},        // starts at the end
        {65, 20, false, 0, 0},
    };
    for (const auto &c : cases) {
        listen_span span;
        EXPECT_EQ(span_of(c.from, c.length, 1000, 10000, span), c.ok) << c.from;
        if (c.ok) {
            EXPECT_EQ(span.first, c.first) << c.from;
            EXPECT_EQ(span.count, c.count) << c.from;
        }
    }
}

TEST(Ticks, TimesReadAsMinutesAndSeconds)
{
    struct {
        const char *text;
        bool ok;
        double seconds;
    } cases[] = {
        {"1:05", true, 65},    {"1:05.5", true, 65.5}, {"0:20", true, 20},
        {"65", true, 65},      {"65s", true, 65},      {"20.5s", true, 20.5},
        {".5", true, 0.5},     {"0", true, 0},         {"12:00", true, 720},
        {"", false, 0},        {"s", false, 0},        {"1:5", false, 0},
        {"1:60", false, 0},    {"-3", false, 0},       {"+3", false, 0},
        {"1e3", false, 0},     {"abc", false, 0},      {"1:05s", false, 0},
        {":05", false, 0},     {"nan", false, 0},      {"0x10", false, 0},
        {"1:2:03", false, 0},  {"1.2.3", false, 0},    {" 5", false, 0},
        {"5 s", false, 0},     {"1:.5", false, 0},
    };
    for (const auto &c : cases) {
        double s = -1;
        EXPECT_EQ(read_clock(c.text, s), c.ok) << "\"" << c.text << "\"";
        if (c.ok) {
            EXPECT_DOUBLE_EQ(s, c.seconds) << c.text;
        }
    }
}
