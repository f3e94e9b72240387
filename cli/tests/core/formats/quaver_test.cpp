// Quaver difficulties: the timing points read into beats, every time in the
// file moved by one amount (a time the game left out written in), and the
// files that cannot be measured.
#include "formats/quaver.h"

#include <gtest/gtest.h>

#include "formats/chart.h"
#include "timing/timing.h"

namespace {

// A difficulty made here, laid out as the game writes it: timing points at
// 1000 ms (120 BPM) and 5250.5 ms (150 BPM in 3/4, half a beat after the
// 120 BPM grid's ninth beat), a slider velocity, a bookmark, a preview, a
// note, two long notes (one with key sounds) and a note at 0 ms, whose
// StartTime the game leaves out. A description runs over two lines.
std::string difficulty(const std::string &nl = "\n")
{
    const char *lines[] = {
        "AudioFile: song.wav",
        "SongPreviewTime: 3000",
        "BackgroundFile: ''",
        "MapId: -1",
        "Mode: Keys4",
        "Title: Clicks",
        "DifficultyName: 'Hard'",
        "Description: \"made for a test",
        "  - StartTime: 5\"",
        "BPMDoesNotAffectScrollVelocity: true",
        "EditorLayers: []",
        "Bookmarks:",
        "- StartTime: 1000",
        "  Note: start",
        "CustomAudioSamples: []",
        "SoundEffects: []",
        "TimingPoints:",
        "- StartTime: 1000",
        "  Bpm: 120",
        "- StartTime: 5250.5",
        "  Bpm: 150",
        "  Signature: Triple",
        "SliderVelocities:",
        "- StartTime: 3000",
        "  Multiplier: 0.5",
        "HitObjects:",
        "- StartTime: 1000",
        "  Lane: 1",
        "  KeySounds: []",
        "- StartTime: 3000",
        "  Lane: 2",
        "  EndTime: 4000",
        "  KeySounds:",
        "  - Sample: 1",
        "    Volume: 100",
        "- Lane: 3",
        "  KeySounds: []",
        "- StartTime: 7500",
        "  Lane: 4",
        "  EndTime: 8000",
        "  KeySounds: []",
    };
    std::string text;
    for (const char *l : lines)
        text += l + nl;
    return text;
}

} // namespace

TEST(Quaver, TimingPointsAreTheBeats)
{
    chart_file f;
    read_chart("Songs/1 Clicks/hard.qua", difficulty(), f);
    EXPECT_EQ(f.format, chart_format::quaver);
    EXPECT_EQ(f.title, "Clicks");
    ASSERT_EQ(f.units.size(), 1u);
    const timing_unit &u = f.units[0];
    ASSERT_EQ(u.error, "");
    EXPECT_EQ(u.format, chart_format::quaver);
    EXPECT_EQ(u.charts, std::vector<std::string>{"Hard"});
    EXPECT_EQ(u.music_name, "song.wav");
    EXPECT_EQ(u.music_tag, "AudioFile");
    EXPECT_EQ(u.offset_text, "1000");
    EXPECT_DOUBLE_EQ(u.t.offset, -1.0);
    EXPECT_EQ(u.played_later_ms, 0);
    // 120 BPM up to beat 8 (5 s), a short beat up to the 150 BPM point at
    // 5.2505 s, then 400 ms beats; the last object (8 s) is in the third 3/4
    // measure of the new point.
    std::vector<heard_beat> beats = heard_beats(u.t, 30, u.last_beat);
    ASSERT_EQ(beats.size(), 20u);
    EXPECT_EQ(beats[0].beat, -2);
    for (size_t i = 0; i <= 10; ++i)
        EXPECT_NEAR(beats[i].time, 0.5 * static_cast<double>(i), 1e-9) << i;
    for (size_t i = 11; i < beats.size(); ++i)
        EXPECT_NEAR(beats[i].time, 5.2505 + 0.4 * static_cast<double>(i - 11), 1e-9) << i;
    EXPECT_DOUBLE_EQ(u.last_beat, 18);
}

TEST(Quaver, TheFixMovesEveryTimeAndNothingElse)
{
    for (const std::string nl : {"\n", "\r\n"}) {
        chart_file f;
        std::string before = difficulty(nl);
        read_chart("a.qua", before, f);
        ASSERT_EQ(f.units[0].error, "");
        std::string after = apply_edits(before, offset_edits(f, 0, "988"));
        std::string want = before;
        // Each number moved from its own old value, in its own style; the
        // note at 0 ms gets its StartTime written, in the item's layout.
        const std::string moved[][2] = {
            {"SongPreviewTime: 3000", "SongPreviewTime: 2988"},
            {"- StartTime: 1000" + nl + "  Note", "- StartTime: 988" + nl + "  Note"},
            {"- StartTime: 1000" + nl + "  Bpm", "- StartTime: 988" + nl + "  Bpm"},
            {"StartTime: 5250.5", "StartTime: 5238.5"},
            {"- StartTime: 3000" + nl + "  Multiplier", "- StartTime: 2988" + nl + "  Multiplier"},
            {"- StartTime: 1000" + nl + "  Lane", "- StartTime: 988" + nl + "  Lane"},
            {"- StartTime: 3000" + nl + "  Lane", "- StartTime: 2988" + nl + "  Lane"},
            {"EndTime: 4000", "EndTime: 3988"},
            {"- Lane: 3", "- StartTime: -12" + nl + "  Lane: 3"},
            {"StartTime: 7500", "StartTime: 7488"},
            {"EndTime: 8000", "EndTime: 7988"},
        };
        for (const auto &m : moved) {
            size_t at = want.find(m[0]);
            ASSERT_NE(at, std::string::npos) << m[0];
            want.replace(at, m[0].size(), m[1]);
        }
        EXPECT_EQ(after, want);
        // Read again, it is where the fix put it; the same fix again
        // writes the same bytes.
        chart_file g;
        read_chart("a.qua", after, g);
        ASSERT_EQ(g.units[0].error, "");
        EXPECT_EQ(g.units[0].offset_text, "988");
        EXPECT_DOUBLE_EQ(g.units[0].t.offset, -0.988);
        EXPECT_EQ(apply_edits(after, offset_edits(g, 0, "988")), after);
    }
}

TEST(Quaver, ATimingPointAtZeroGetsItsStartTimeWritten)
{
    const std::string text = "AudioFile: a.ogg\nTimingPoints:\n- Bpm: 120\n  Signature: 4\n"
                             "HitObjects:\n- StartTime: 500.25\n  Lane: 1\n";
    chart_file f;
    read_chart("a.qua", text, f);
    ASSERT_EQ(f.units[0].error, "");
    const timing_unit &u = f.units[0];
    EXPECT_EQ(u.offset_text, "0");
    EXPECT_DOUBLE_EQ(u.t.offset, 0);
    std::string fix = offset_text_for(u, -0.0124);
    EXPECT_EQ(fix, "12");
    EXPECT_EQ(apply_edits(text, offset_edits(f, 0, fix)),
              "AudioFile: a.ogg\nTimingPoints:\n- StartTime: 12\n  Bpm: 120\n  Signature: 4\n"
              "HitObjects:\n- StartTime: 512.25\n  Lane: 1\n");
    // Keys on the lines below a bare dash, the list indented below its key.
    const std::string bare = "AudioFile: a.ogg\nTimingPoints:\n  -\n    Bpm: 120\n";
    read_chart("a.qua", bare, f);
    ASSERT_EQ(f.units[0].error, "");
    EXPECT_EQ(apply_edits(bare, offset_edits(f, 0, "-7")),
              "AudioFile: a.ogg\nTimingPoints:\n  -\n    StartTime: -7\n    Bpm: 120\n");
}

TEST(Quaver, WhatCannotBeMeasuredSaysWhy)
{
    const std::string audio = "AudioFile: a.ogg\n";
    const struct {
        std::string text, error;
    } cases[] = {
        {"TimingPoints:\n- StartTime: 0\n  Bpm: 120\n", "AudioFile is missing or empty"},
        {"AudioFile: ''\nTimingPoints:\n- Bpm: 120\n", "AudioFile is missing or empty"},
        {audio, "TimingPoints has no timing point to give the tempo"},
        {audio + "TimingPoints: []\n", "TimingPoints has no timing point to give the tempo"},
        {audio + "TimingPoints:\n- StartTime: 10\n  Bpm: 0\n",
         "TimingPoints line 3: a timing point with a Bpm of 0"},
        {audio + "TimingPoints:\n- StartTime: 10\n  Signature: 4\n",
         "TimingPoints line 3: a timing point with no Bpm"},
        {audio + "TimingPoints:\n- StartTime: 10\n  Bpm: fast\n",
         "TimingPoints line 4: the Bpm \"fast\" is not a number"},
        {audio + "TimingPoints:\n- Bpm: 120\nHitObjects:\n- StartTime: 12x\n",
         "HitObjects line 5: the time \"12x\" is not a number"},
        {audio + "TimingPoints:\n- StartTime: 1e12\n  Bpm: 120\n",
         "TimingPoints line 3: the time \"1e12\" is beyond any music"},
        {audio + "TimingPoints: [{StartTime: 0, Bpm: 120}]\n",
         "TimingPoints line 2: the list is written inline (YAML's flow style), which syncprobe "
         "does not read"},
        {audio + "TimingPoints:\n- {StartTime: 0, Bpm: 120}\n",
         "TimingPoints line 3: the item is written inline (YAML's flow style), which syncprobe "
         "does not read"},
        {"#TITLE:x\n#BPM:120\n", "AudioFile is missing or empty"},
    };
    for (const auto &c : cases) {
        chart_file f;
        read_chart("a.qua", c.text, f);
        ASSERT_EQ(f.units.size(), 1u) << c.text;
        EXPECT_EQ(f.units[0].error, c.error) << c.text;
    }
}

TEST(Quaver, TheFixIsSaidInQuaversWords)
{
    chart_file f;
    read_chart("a.qua", difficulty(), f);
    const timing_unit &u = f.units[0];
    EXPECT_EQ(offset_name(u), "first timing point");
    EXPECT_EQ(offset_now_words(u), "first timing point at 1000 ms");
    EXPECT_EQ(fix_advice_words(u, "988"),
              "move every time in the .qua by -12 ms (the first timing point to 988, now 1000)");
    EXPECT_EQ(fix_done_words(u, "1000", "1012"),
              "every time in the .qua moved by +12 ms (first timing point 1000 -> 1012)");
    EXPECT_EQ(fix_command_words(u, "988"), "move every time in the .qua by -12 ms");
    EXPECT_EQ(offset_value_words(u.format, "1250"), "the first timing point at 1250 ms");
    EXPECT_EQ(off_beat_fix_words(u, "1250"),
              "move every time in the .qua by +250 ms to put the beats on them (the first timing "
              "point to 1250, now 1000)");
    // A simfile's words for the same are as they always were.
    chart_file sm;
    read_chart("a.sm", "#OFFSET:0.100;#BPMS:0=120;", sm);
    EXPECT_EQ(off_beat_fix_words(sm.units[0], "-0.150"),
              "set #OFFSET to -0.150 to put the beats on them (now 0.100)");
}
