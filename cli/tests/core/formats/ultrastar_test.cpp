// UltraStar songs: recognised by their headers, the quarter beats read into
// beats from #GAP, tempo changes, decimal commas and Latin-1 text, the fix
// written into #GAP alone, and the songs that cannot be measured.
#include "formats/ultrastar.h"

#include <gtest/gtest.h>

#include "formats/chart.h"
#include "timing/timing.h"

namespace {

// A song made here: #BPM 120 (a beat of the music every 0.5 s, four beats
// of the notes in it), beat 0 at 1.5 s, notes up to beat 37 of the notes.
std::string song(const std::string &gap_line = "#GAP:1500", const std::string &nl = "\n")
{
    return "#TITLE:Clicks" + nl + "#ARTIST:syncprobe" + nl + "#MP3:song.ogg" + nl + "#BPM:120" +
           nl + gap_line + nl + ": 0 4 5 la" + nl + "* 8 4 7 la" + nl + "- 14" + nl +
           ": 16 20 5 laa" + nl + "E" + nl;
}

} // namespace

TEST(UltraStar, ASongIsRecognisedByItsHeadersAndAReadmeIsNot)
{
    const struct {
        std::string text;
        bool song;
    } cases[] = {
        {song(), true},
        {"\xEF\xBB\xBF#title:x\r\n#bpm:100\r\n#audio:a.ogg\r\n: 0 1 0 a\r\n", true},
        {"\n#MP3:a.mp3\n#BPM:300,5\n", true},
        {"#TITLE:x\n#MP3:a.mp3\n", false},                        // no tempo
        {"#TITLE:x\n#BPM:120\n", false},                          // no audio
        {"Read me first\n#MP3:a.mp3\n#BPM:120\n", false},         // headers must come first
        {"# Pack notes\n\nSongs made for #BPM: 120 and #MP3: x\n", false},
        {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(is_ultrastar(c.text), c.song) << c.text;
        EXPECT_EQ(is_chart_text("Songs/a/a.TXT", c.text), c.song) << c.text;
    }
    // Only the bytes tell: the name alone is no chart.
    EXPECT_FALSE(is_chart_name("Songs/a/a.txt"));
    EXPECT_TRUE(chart_by_content("Songs/a/a.txt"));
    EXPECT_FALSE(chart_by_content("Songs/a/a.osu"));
    EXPECT_TRUE(is_chart_text("Songs/a/a.osu", "anything"));
}

TEST(UltraStar, QuarterBeatsFromTheGap)
{
    chart_file f;
    read_chart("Songs/Clicks/Clicks.txt", song(), f);
    EXPECT_EQ(f.format, chart_format::ultrastar);
    EXPECT_EQ(f.title, "Clicks");
    ASSERT_EQ(f.units.size(), 1u);
    const timing_unit &u = f.units[0];
    ASSERT_EQ(u.error, "");
    EXPECT_EQ(u.format, chart_format::ultrastar);
    EXPECT_EQ(u.music_name, "song.ogg");
    EXPECT_EQ(u.music_tag, "#MP3");
    EXPECT_EQ(u.offset_text, "1500");
    EXPECT_DOUBLE_EQ(u.t.offset, -1.5);
    // The last note ends at beat 36 of the notes, the music's beat 9: in
    // the third measure, which ends at beat 12.
    EXPECT_DOUBLE_EQ(u.last_beat, 12);
    std::vector<heard_beat> beats = heard_beats(u.t, 30, u.last_beat);
    ASSERT_EQ(beats.size(), 15u); // beats -3 .. 11
    for (const heard_beat &b : beats)
        EXPECT_NEAR(b.time, 1.5 + 0.5 * b.beat, 1e-9) << b.beat;
}

TEST(UltraStar, TempoChangesRelativeBeatsAndDecimalCommas)
{
    // #BPM 100,5 until beat 8 of the notes (the music's beat 2), then 200.
    chart_file f;
    read_chart("a.txt",
               "#MP3:a.ogg\n#BPM:100,5\n#GAP:250,5\n: 0 2 0 a\nB 8 200\n: 12 4 0 b\nE\n", f);
    ASSERT_EQ(f.units[0].error, "");
    const timing_unit &u = f.units[0];
    EXPECT_DOUBLE_EQ(u.t.offset, -0.2505);
    ASSERT_EQ(u.t.bpms.size(), 2u);
    EXPECT_DOUBLE_EQ(u.t.bpms[0].value, 100.5);
    EXPECT_DOUBLE_EQ(u.t.bpms[1].beat, 2);
    EXPECT_DOUBLE_EQ(u.t.bpms[1].value, 200);
    EXPECT_EQ(offset_text_for(u, -0.26), "260,0");
    // Relative beats: each line's beats count from the line break before.
    read_chart("a.txt", "#MP3:a.ogg\n#BPM:120\n#RELATIVE:yes\n: 0 4 0 a\n- 8 40\n: 4 4 0 b\nE\n", f);
    ASSERT_EQ(f.units[0].error, "");
    EXPECT_DOUBLE_EQ(f.units[0].last_beat, 16); // the note ends at 48: the music's beat 12
}

TEST(UltraStar, TheFixIsTheGapAlone)
{
    for (const std::string nl : {"\n", "\r\n"}) {
        chart_file f;
        std::string before = song("#GAP: 1500", nl);
        read_chart("a.txt", before, f);
        ASSERT_EQ(f.units[0].error, "");
        std::string fix = offset_text_for(f.units[0], -1.5124);
        EXPECT_EQ(fix, "1512");
        std::string after = apply_edits(before, offset_edits(f, 0, fix));
        EXPECT_EQ(after, song("#GAP: 1512", nl));
        chart_file g;
        read_chart("a.txt", after, g);
        EXPECT_EQ(g.units[0].offset_text, "1512");
        EXPECT_EQ(apply_edits(after, offset_edits(g, 0, fix)), after);
    }
    // No #GAP: the game reads 0, and the fix writes one after #BPM.
    chart_file f;
    std::string before = "#MP3:a.ogg\r\n#BPM:120\r\n: 0 4 0 a\r\nE\r\n";
    read_chart("a.txt", before, f);
    ASSERT_EQ(f.units[0].error, "");
    EXPECT_EQ(f.units[0].offset_text, "0");
    EXPECT_EQ(apply_edits(before, offset_edits(f, 0, offset_text_for(f.units[0], -0.0204))),
              "#MP3:a.ogg\r\n#BPM:120\r\n#GAP:20\r\n: 0 4 0 a\r\nE\r\n");
}

TEST(UltraStar, Latin1NamesAndTitlesAreReadAsTheGameReadsThem)
{
    chart_file f;
    // "Café" and "Ça.ogg" in Latin-1; the same text in UTF-8 stays as it is.
    read_chart("a.txt", "#TITLE:Caf\xE9\n#MP3:\xC7" "a.ogg\n#BPM:120\n: 0 1 0 a\n", f);
    ASSERT_EQ(f.units[0].error, "");
    EXPECT_EQ(f.title, "Caf\xC3\xA9");
    EXPECT_EQ(f.units[0].music_name, "\xC3\x87" "a.ogg");
    read_chart("a.txt", "#TITLE:Caf\xC3\xA9 \x80\n#MP3:a.ogg\n#BPM:120\n", f); // not UTF-8: CP1252
    EXPECT_EQ(f.title, "Caf\xC3\x83\xC2\xA9 \xE2\x82\xAC");
    read_chart("a.txt", "#TITLE:Caf\xC3\xA9\n#AUDIO:b.ogg\n#MP3:a.mp3\n#BPM:120\n", f);
    EXPECT_EQ(f.title, "Caf\xC3\xA9");
    EXPECT_EQ(f.units[0].music_name, "b.ogg"); // newer files' #AUDIO comes first
    EXPECT_EQ(f.units[0].music_tag, "#AUDIO");
}

TEST(UltraStar, WhatCannotBeMeasuredSaysWhy)
{
    const struct {
        std::string text, error;
    } cases[] = {
        {"#MP3:a.ogg\n#GAP:10\n", "#BPM is missing or empty"},
        {"#MP3:a.ogg\n#BPM:fast\n", "#BPM \"fast\" is not a number"},
        {"#MP3:a.ogg\n#BPM:0\n", "#BPM is 0: the tempo must be above 0"},
        {"#MP3:a.ogg\n#BPM:120\n#GAP:1.2.3\n", "#GAP \"1.2.3\" is not a number"},
        {"#MP3:a.ogg\n#BPM:120\n#GAP:1e12\n", "#GAP 1e12 is beyond any music"},
        {"#MP3:\n#BPM:120\n", "#MP3 is missing or empty"},
        {"#MP3:a.ogg\n#BPM:120\n: x 4 0 a\n", "line 3: the beat \"x\" is not a number"},
        {"#MP3:a.ogg\n#BPM:120\n: 4\n", "line 3: the length \"\" is not a number"},
        {"#MP3:a.ogg\n#BPM:120\nB 4 0\n", "line 3: a tempo change to 0 BPM"},
    };
    for (const auto &c : cases) {
        chart_file f;
        read_chart("a.txt", c.text, f);
        ASSERT_EQ(f.units.size(), 1u) << c.text;
        EXPECT_EQ(f.units[0].error, c.error) << c.text;
    }
}

TEST(UltraStar, TheFixIsSaidInUltraStarsWords)
{
    chart_file f;
    read_chart("a.txt", song(), f);
    const timing_unit &u = f.units[0];
    EXPECT_EQ(offset_name(u), "#GAP");
    EXPECT_EQ(offset_now_words(u), "#GAP is 1500 ms");
    EXPECT_EQ(fix_advice_words(u, "1512"), "set #GAP to 1512 (now 1500)");
    EXPECT_EQ(fix_done_words(u, "1500", "1512"), "#GAP 1500 -> 1512");
    EXPECT_EQ(fix_command_words(u, "1512"), "write #GAP 1512");
    EXPECT_EQ(offset_value_words(u.format, "1512"), "#GAP 1512");
    EXPECT_EQ(off_beat_fix_words(u, "1750"), "set #GAP to 1750 to put the beats on them (now 1500)");
}
