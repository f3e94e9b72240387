// osu! beatmaps: the red lines read into beats, every time in the file
// moved by one amount, and the files that cannot be measured.
#include "formats/osu.h"

#include <gtest/gtest.h>

#include "formats/chart.h"
#include "timing/timing.h"

namespace {

// A difficulty made here: red lines at 1000 ms (120 BPM) and 5250 ms
// (150 BPM, half a beat after the 120 BPM grid's ninth beat), a green line
// between, a circle, a slider, a spinner and a mania hold, a break,
// bookmarks and a preview. `version` is the header's format version.
std::string beatmap(int version, const std::string &nl = "\n")
{
    return "osu file format v" + std::to_string(version) + nl + nl +
           "[General]" + nl + "AudioFilename: song.wav" + nl + "AudioLeadIn: 500" + nl +
           "PreviewTime: 3000" + nl + nl +
           "[Editor]" + nl + "Bookmarks: 1000,4500.5" + nl + nl +
           "[Metadata]" + nl + "Title:Clicks" + nl + "Version:Hard" + nl + nl +
           "[Events]" + nl + "//Break Periods" + nl + "2,6000,7000" + nl + nl +
           "[TimingPoints]" + nl + "1000,500,4,2,0,100,1,0" + nl +
           "3000,-100,4,2,0,100,0,0" + nl + "5250.5,400,3,2,0,100,1,0" + nl + nl +
           "[HitObjects]" + nl + "256,192,1000,1,0,0:0:0:0:" + nl +
           "100,100,2000,2,0,B|200:200,1,100" + nl + "256,192,3000,12,0,4000,0:0:0:0:" + nl +
           "64,192,7500,128,0,8000:0:0:0:0:" + nl;
}

} // namespace

TEST(Osu, RedLinesAreTheBeatsAndGreenLinesAreNot)
{
    chart_file f;
    read_chart("Songs/1 Clicks/Clicks (me) [Hard].osu", beatmap(14), f);
    EXPECT_EQ(f.format, chart_format::osu);
    EXPECT_EQ(f.title, "Clicks");
    ASSERT_EQ(f.units.size(), 1u);
    const timing_unit &u = f.units[0];
    ASSERT_EQ(u.error, "");
    EXPECT_EQ(u.format, chart_format::osu);
    EXPECT_EQ(u.charts, std::vector<std::string>{"Hard"});
    EXPECT_EQ(u.music_name, "song.wav");
    EXPECT_EQ(u.music_tag, "AudioFilename");
    EXPECT_EQ(u.offset_text, "1000");
    EXPECT_DOUBLE_EQ(u.t.offset, -1.0); // beat 0 at 1 s, AudioLeadIn aside
    EXPECT_EQ(u.played_later_ms, 0);
    // 120 BPM from the start of the music (the first red line holds before
    // it too) up to beat 8 (5 s), a short beat up to the 150 BPM line at
    // 5.2505 s, then 400 ms beats; the last object (8 s) is in the third
    // 3/4 measure of the new line.
    std::vector<heard_beat> beats = heard_beats(u.t, 30, u.last_beat);
    ASSERT_EQ(beats.size(), 20u);
    EXPECT_EQ(beats[0].beat, -2);
    for (size_t i = 0; i <= 10; ++i)
        EXPECT_NEAR(beats[i].time, 0.5 * static_cast<double>(i), 1e-9) << i;
    for (size_t i = 11; i < beats.size(); ++i)
        EXPECT_NEAR(beats[i].time, 5.2505 + 0.4 * static_cast<double>(i - 11), 1e-9) << i;
    EXPECT_DOUBLE_EQ(u.last_beat, 18);
}

TEST(Osu, OldVersionsArePlayed24MsLater)
{
    const struct {
        int version;
        double later_ms;
    } cases[] = {{3, 24}, {4, 24}, {5, 0}, {14, 0}};
    for (const auto &c : cases) {
        chart_file f;
        read_chart("a.osu", beatmap(c.version), f);
        ASSERT_EQ(f.units[0].error, "") << c.version;
        const timing_unit &u = f.units[0];
        EXPECT_EQ(u.played_later_ms, c.later_ms) << c.version;
        EXPECT_DOUBLE_EQ(u.t.offset, -(1000 + c.later_ms) / 1000) << c.version;
        // The number written is the file's own: the game's 24 ms stay out.
        EXPECT_EQ(offset_text_for(u, u.t.offset - 0.012), "1012") << c.version;
        EXPECT_EQ(offset_text_for(u, u.t.offset + 0.0124), "988") << c.version;
    }
}

TEST(Osu, TheFixMovesEveryTimeAndNothingElse)
{
    for (const std::string nl : {"\n", "\r\n"}) {
        chart_file f;
        std::string before = beatmap(14, nl);
        read_chart("a.osu", before, f);
        ASSERT_EQ(f.units[0].error, "");
        std::string after = apply_edits(before, offset_edits(f, 0, "988"));
        std::string want = before;
        // Each number moved from its own old value, in its own style.
        const char *moved[][2] = {
            {"PreviewTime: 3000", "PreviewTime: 2988"},
            {"Bookmarks: 1000,4500.5", "Bookmarks: 988,4488.5"},
            {"2,6000,7000", "2,5988,6988"},
            {"1000,500,4,2", "988,500,4,2"},
            {"3000,-100,4", "2988,-100,4"},
            {"5250.5,400,3", "5238.5,400,3"},
            {"256,192,1000,1", "256,192,988,1"},
            {"100,100,2000,2", "100,100,1988,2"},
            {"256,192,3000,12,0,4000,", "256,192,2988,12,0,3988,"},
            {"64,192,7500,128,0,8000:", "64,192,7488,128,0,7988:"},
        };
        for (const auto &m : moved) {
            size_t at = want.find(m[0]);
            ASSERT_NE(at, std::string::npos) << m[0];
            want.replace(at, std::string(m[0]).size(), m[1]);
        }
        EXPECT_EQ(after, want);
        // Read again, it is where the fix put it; the same fix again
        // writes the same bytes.
        chart_file g;
        read_chart("a.osu", after, g);
        EXPECT_EQ(g.units[0].offset_text, "988");
        EXPECT_DOUBLE_EQ(g.units[0].t.offset, -0.988);
        EXPECT_EQ(apply_edits(after, offset_edits(g, 0, "988")), after);
    }
}

TEST(Osu, DecimalTimesKeepTheirDecimals)
{
    std::string text = "osu file format v14\n[General]\nAudioFilename: a.ogg\n[TimingPoints]\n"
                       "1000.25,500,4,2,0,100,1,0\n[HitObjects]\n1,1,1500,1,0\n1,1,-3.5,1,0\n";
    chart_file f;
    read_chart("a.osu", text, f);
    ASSERT_EQ(f.units[0].error, "");
    std::string fix = offset_text_for(f.units[0], -1.01);
    EXPECT_EQ(fix, "1010.00");
    EXPECT_EQ(apply_edits(text, offset_edits(f, 0, fix)),
              "osu file format v14\n[General]\nAudioFilename: a.ogg\n[TimingPoints]\n"
              "1010.00,500,4,2,0,100,1,0\n[HitObjects]\n1,1,1510,1,0\n1,1,6.25,1,0\n");
}

TEST(Osu, WhatCannotBeMeasuredSaysWhy)
{
    const std::string head = "osu file format v14\n[General]\nAudioFilename: a.ogg\n";
    const struct {
        std::string text, error;
    } cases[] = {
        {"osu file format\n[General]\nAudioFilename: a.ogg\n",
         "not an osu! beatmap: its first line is not \"osu file format v...\""},
        {"#TITLE:x;\n", "not an osu! beatmap: its first line is not \"osu file format v...\""},
        {head + "[TimingPoints]\n0,-100,4,2,0,100,0,0\n",
         "[TimingPoints] has no uninherited timing point (red line) to give the tempo"},
        {head + "[TimingPoints]\n0,0,4,2,0,100,1,0\n",
         "[TimingPoints] line 5: a red line with a beat length of 0 ms"},
        {head + "[TimingPoints]\n0,500,4,2,0,100,1,0\n[HitObjects]\n1,1,12x,1,0\n",
         "[HitObjects] line 7: the time \"12x\" is not a number"},
        {head + "[TimingPoints]\nnan,500,4,2,0,100,1,0\n",
         "[TimingPoints] line 5: the time \"nan\" is not a number"},
        {"osu file format v14\n[TimingPoints]\n0,500,4,2,0,100,1,0\n",
         "[General] AudioFilename is missing or empty"},
        {head + "[TimingPoints]\n1e12,500,4,2,0,100,1,0\n",
         "[TimingPoints] line 5: the time \"1e12\" is beyond any music"},
        {"osu file format v4\n[General]\nAudioFilename: a.ogg\n[TimingPoints]\n86400000,500,4,2\n",
         "[TimingPoints] the first red line is at 8.64e+07 ms, beyond any music"},
    };
    for (const auto &c : cases) {
        chart_file f;
        read_chart("a.osu", c.text, f);
        ASSERT_EQ(f.units.size(), 1u) << c.text;
        EXPECT_EQ(f.units[0].error, c.error) << c.text;
    }
}

// The type field is a set of flags: only a whole number that fits them
// makes an object a spinner (8) or a hold (128) with an end time; any other
// number (a fuzzed or damaged line) leaves the object a single time.
TEST(Osu, OnlyAWholeFlagsNumberGivesAnObjectAnEnd)
{
    const std::string head =
        "osu file format v14\n[General]\nAudioFilename: a.ogg\n[TimingPoints]\n0,500,4,2,0,100,1,0\n"
        "[HitObjects]\n";
    const struct {
        std::string object;
        double last_beat; // the bar after the last object's end
    } cases[] = {
        {"256,192,1000,1,0,0:0:0:0:", 4},
        {"256,192,1000,12,0,9000,0:0:0:0:", 20},
        {"64,192,1000,128,0,9000:0:0:0:0:", 20},
        {"256,192,1000,777777777777777,0,9000,0:0:0:0:", 4},
        {"256,192,1000,-8,0,9000,0:0:0:0:", 4},
        {"256,192,1000,8.5,0,9000,0:0:0:0:", 4},
        {"256,192,1000,1e300,0,9000,0:0:0:0:", 4},
    };
    for (const auto &c : cases) {
        chart_file f;
        read_chart("a.osu", head + c.object + "\n", f);
        ASSERT_EQ(f.units.size(), 1u) << c.object;
        EXPECT_EQ(f.units[0].error, "") << c.object;
        EXPECT_DOUBLE_EQ(f.units[0].last_beat, c.last_beat) << c.object;
    }
}

TEST(Osu, TheFixIsSaidInOsusWords)
{
    chart_file f;
    read_chart("a.osu", beatmap(14), f);
    const timing_unit &u = f.units[0];
    EXPECT_EQ(offset_name(u), "first red line");
    EXPECT_EQ(offset_now_words(u), "first red line at 1000 ms");
    EXPECT_EQ(fix_advice_words(u, "988"),
              "move every time in the .osu by -12 ms (the first red line to 988, now 1000)");
    EXPECT_EQ(fix_done_words(u, "1000", "1012"),
              "every time in the .osu moved by +12 ms (first red line 1000 -> 1012)");
    EXPECT_EQ(fix_command_words(u, "988"), "move every time in the .osu by -12 ms");
    // The StepMania words are as they always were.
    chart_file sm;
    read_chart("a.sm", "#OFFSET:0.100;#BPMS:0=120;", sm);
    EXPECT_EQ(fix_advice_words(sm.units[0], "0.112"), "set #OFFSET to 0.112 (now 0.100)");
    EXPECT_EQ(fix_done_words(sm.units[0], "0.100", "0.112"), "#OFFSET 0.100 -> 0.112");
}
