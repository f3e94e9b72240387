/*
 * Tests the simfile side of chart reading. parse_msd splits text into tags whose params carry both
 * cleaned text and raw byte ranges. read_chart and load_chart turn those tags into a chart_file
 * with one timing_unit per distinct timing. offset_number_span finds the bytes of a plain #OFFSET
 * number, and parse_timing_list with normalise_timing turn beat=value lists into timing or refuse
 * them with a message naming the tag. load_chart fails only when the file cannot be read; a
 * refused unit carries its own error instead.
 */
#include "formats/stepmania.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <regex>

#include "load.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {
// Used to give normalise_timing offsets that are infinite in either direction.
const double INF = std::numeric_limits<double>::infinity();
}

TEST(Msd, TagsCommentsEscapesAndByteRanges)
{
    // One string covers three cases: an escaped ';' inside #TITLE, a '//' comment that hides a
    // fake tag, and an #OFFSET whose ';' sits on the next line after a comment.
    std::string text = "#TITLE:A\\;B; // comment #FAKE:1;\n"
                       "#OFFSET: -0.012 // why\n;\n"
                       "#NOTES:dance-single:x:Hard:9:r:\n0000\n,\n0000\n;";
    std::vector<msd_tag> tags = parse_msd(text);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].name, "TITLE");
    // params[0] holds the tag name, so params[1] is the first value; the backslash is dropped and
    // the ';' kept.
    EXPECT_EQ(tags[0].params[1].text, "A;B");
    EXPECT_EQ(tags[1].name, "OFFSET");
    // The comment is cut out up to its line end, but the spaces and the newline around it stay in
    // the value.
    EXPECT_EQ(tags[1].params[1].text, " -0.012 \n");
    // The byte range covers the raw value, comment included.
    const msd_param &p = tags[1].params[1];
    EXPECT_EQ(text.substr(p.begin, p.end - p.begin), " -0.012 // why\n");
    // Seven params: the tag name plus the six colon-separated fields dance-single, x, Hard, 9, r
    // and the note data, which itself contains ',' but no ':'.
    EXPECT_EQ(tags[2].params.size(), 7u);
}

TEST(Msd, MissingSemicolonEndsTheTagAtTheNextLineWithATag)
{
    // #OFFSET has no ';', so it ends where a line whose first non-blank character is '#' starts;
    // the leading spaces before #BPMS do not stop that.
    std::vector<msd_tag> tags = parse_msd("#OFFSET:0.5\n  #BPMS:0=120;\n#TITLE:x #y;");
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].name, "OFFSET");
    // The newline before the next tag is not part of the value here, unlike the comment case
    // above.
    EXPECT_EQ(tags[0].params[1].text, "0.5");
    EXPECT_EQ(tags[1].name, "BPMS");
    // A '#' inside a line is part of the value.
    EXPECT_EQ(tags[2].params[1].text, "x #y");
}

TEST(Msd, GarbageNeverCrashes)
{
    // Each input must only return, whatever it yields. The last one holds an embedded NUL, so as a
    // C string it reaches parse_msd cut off after "#B:".
    const char *inputs[] = {"", "#", "#:", ";;;", "\\", "#A:\\", "//", "#A://", "\xff\xfe#B:\x00;"};
    for (const char *in : inputs)
        parse_msd(in);
    // Tag soup of the kinds of tags that matter, read as both formats.
    const char *pieces[] = {"#OFFSET:", "#BPMS:", "#STOPS:", "#WARPS:", "#NOTEDATA:",
                            "#NOTES:", "#MUSIC:", "0=", "-1=", ",", ";", ":", "//", "\\",
                            "\n", "1e9", "-0.5", "=0", "#DELAYS:", "-1e17"};
    const size_t n_pieces = sizeof pieces / sizeof pieces[0];
    // regex_match needs the whole error to match, so every error must begin with one of these tag
    // names, followed by a word boundary; [\s\S]* then takes the rest, newlines included.
    const std::regex names_a_tag("#(OFFSET|BPMS|STOPS|FREEZES|DELAYS|WARPS|MUSIC)\\b[\\s\\S]*");
    // Half the rounds are tag soup; the other half well-formed simfiles
    // whose timing values are drawn at random, so that the beat walk is
    // reached with strange timing.
    const char *values[] = {"0", "1", "-1", "0.5", "-0.5", "2.5", "4", "7", "120", "-120",
                            "1e9", "-1e17", "1e18", "x"};
    const char *lists[] = {"#BPMS:", "#STOPS:", "#DELAYS:", "#WARPS:"};
    // A linear congruential generator with a fixed seed makes every run see the same 600 inputs,
    // so a failure can be repeated. The unsigned arithmetic wraps modulo 2^32, and taking the high
    // bits avoids the short cycles of the low ones.
    unsigned seed = 1;
    auto next = [&](size_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 16) % n;
    };
    int usable = 0;
    // round % 4 gives the pattern soup, soup, simfile, simfile, and round % 2 alternates .sm and
    // .ssc. Rounds 0 to 3 are therefore soup as .sm, soup as .ssc, simfile as .sm and simfile as
    // .ssc.
    for (int round = 0; round < 600; ++round) {
        std::string noise;
        if (round % 4 < 2) {
            for (int i = 0; i < 60; ++i)
                noise += pieces[next(n_pieces)];
        } else {
            // 14 is the length of values, so any entry can be drawn, the non-number "x" included.
            noise = "#MUSIC:a.ogg;#OFFSET:" + std::string(values[next(14)]) + ";";
            // Between 0 and 19 commas give notes of 1 to 20 empty measures, so last_beat varies
            // from round to round.
            noise += "#NOTES:dance-single:::1:0:\n" + std::string(next(20), ',') + ";";
            for (const char *list : lists) {
                noise += list;
                // Each list gets 0 to 3 random beat=value entries with a trailing comma; an empty
                // list exercises the "no BPM" and empty-list paths.
                for (size_t k = next(4); k > 0; --k)
                    noise += std::string(values[next(14)]) + "=" + values[next(14)] + ",";
                noise += ";";
            }
        }
        parse_msd(noise);
        chart_file sf;
        // The path only picks the format; no file is opened.
        read_chart(round % 2 ? "x.ssc" : "x.sm", noise, sf);
        for (const timing_unit &u : sf.units) {
            // Either the chart is refused with the tag to blame, or its beats
            // are real times inside the music, each later than the one before.
            if (!u.error.empty()) {
                EXPECT_TRUE(std::regex_match(u.error, names_a_tag)) << u.error;
                continue;
            }
            ++usable;
            // 30 is the music length and 10000 the cap that the next line checks. Every time must
            // be finite, inside 0 to 30, and strictly later than the one before.
            std::vector<double> times = heard_beat_times(u.t, 30, u.last_beat, 10000);
            EXPECT_LE(times.size(), 10000u);
            for (size_t i = 0; i < times.size(); ++i) {
                // ASSERT rather than EXPECT stops at the first NaN or infinity instead of
                // reporting every later comparison; streaming noise prints the input that caused
                // it.
                ASSERT_TRUE(std::isfinite(times[i])) << noise;
                EXPECT_GE(times[i], 0) << noise;
                EXPECT_LE(times[i], 30) << noise;
                if (i > 0) {
                    ASSERT_GT(times[i], times[i - 1]) << noise;
                }
            }
        }
    }
    // Guards against the random timing always being refused, which would leave the checks above
    // untested.
    EXPECT_GT(usable, 0); // the noise reached the beat walk at all
}

namespace {

// A song folder in the scratch area with a music file (contents do not
// matter to the parser) and a simfile.
std::string song_dir(const std::string &name, const std::string &simfile_name,
                     const std::string &text, const std::string &music = "song.ogg")
{
    // Clearing the folder first matters because tests below call song_dir in a loop with the same
    // name; files from an earlier case would otherwise change which audio file is found.
    std::string dir = scratch_path("simfile/" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    // An empty music name writes no music file, for the tests about missing or unnamed music.
    if (!music.empty())
        std::ofstream(dir + "/" + music) << "x";
    std::ofstream(dir + "/" + simfile_name) << text;
    return dir + "/" + simfile_name;
}

} // namespace

TEST(Simfile, SmHasOneTimingForAllCharts)
{
    // #TitleTranslit is written in mixed case and padded with spaces; the checks expect the tag
    // name matched regardless of case and the value trimmed.
    std::string path = song_dir("sm", "a.sm",
                                "#TITLE:Song;#TitleTranslit: Song Latin ;#MUSIC:song.ogg;"
                                "#OFFSET:-0.050;\n#BPMS:0.000=150.000;\n#FREEZES:4=0.5;\n"
                                "#NOTES:dance-single:me:Hard:9:0,0,0,0,0:\n"
                                "0000\n0000\n,\n0000\n0000\n,\n0000\n;\n"
                                "#NOTES:dance-single:me:Easy:3:0,0,0,0,0:\n0000\n;\n");
    chart_file sf;
    std::string error;
    ASSERT_TRUE(load_chart(path, sf, error)) << error;
    EXPECT_EQ(sf.title, "Song");
    EXPECT_EQ(sf.title_translit, "Song Latin");
    // Plain .sm timing is song-wide, so both #NOTES tags land in one unit, each listed as
    // "stepstype difficulty".
    ASSERT_EQ(sf.units.size(), 1u);
    const timing_unit &u = sf.units[0];
    EXPECT_EQ(u.error, "");
    EXPECT_EQ(u.label, "");
    EXPECT_EQ(u.charts, (std::vector<std::string>{"dance-single Hard", "dance-single Easy"}));
    EXPECT_DOUBLE_EQ(u.t.offset, -0.05);
    // The parsed value is -0.05, while offset_text keeps the digits as written, trailing zero
    // included.
    EXPECT_EQ(u.offset_text, "-0.050");
    ASSERT_EQ(u.t.stops.size(), 1u); // #FREEZES is the old name of #STOPS
    // The Hard notes have two ',' separators, so three measures of 4 beats end at beat 12; the
    // shorter Easy notes do not lower it.
    EXPECT_DOUBLE_EQ(u.last_beat, 12.0); // three measures
    // fs::equivalent compares the files themselves, so differences in how the path is spelled do
    // not matter.
    EXPECT_TRUE(fs::equivalent(u.music, fs::path(path).parent_path() / "song.ogg"));
}

TEST(Simfile, SscSplitTimingMakesOneUnitPerChart)
{
    // The Easy chart uses the song's timing. Hard brings its own #OFFSET, #BPMS and #STOPS. Edit
    // brings only #BPMS and a #DESCRIPTION. Each different timing becomes its own unit.
    std::string path = song_dir("ssc", "a.ssc",
                                "#VERSION:0.83;#TITLE:S;#MUSIC:song.ogg;#OFFSET:0.100;#BPMS:0=120;\n"
                                "#NOTEDATA:;#STEPSTYPE:dance-single;#DIFFICULTY:Easy;#NOTES:0000;\n"
                                "#NOTEDATA:;#STEPSTYPE:dance-single;#DIFFICULTY:Hard;\n"
                                "#OFFSET:0.200;#BPMS:0=60;#STOPS:1=0.5;#NOTES:0000\n,\n0000;\n"
                                "#NOTEDATA:;#STEPSTYPE:dance-double;#DIFFICULTY:Edit;"
                                "#DESCRIPTION:mine;#BPMS:0=90;#NOTES:0000;\n");
    chart_file sf;
    std::string error;
    ASSERT_TRUE(load_chart(path, sf, error)) << error;
    ASSERT_EQ(sf.units.size(), 3u);
    EXPECT_EQ(sf.units[0].charts, std::vector<std::string>{"dance-single Easy"});
    EXPECT_DOUBLE_EQ(sf.units[0].t.offset, 0.1);

    const timing_unit &hard = sf.units[1];
    EXPECT_EQ(hard.label, "dance-single Hard");
    EXPECT_DOUBLE_EQ(hard.t.offset, 0.2);
    EXPECT_DOUBLE_EQ(hard.t.bpms[0].value, 60);
    EXPECT_EQ(hard.t.stops.size(), 1u);
    // One ',' gives two measures, so the last beat is 8.
    EXPECT_DOUBLE_EQ(hard.last_beat, 8.0);
    ASSERT_GE(hard.offset, 0);
    EXPECT_TRUE(hard.own_offset);
    // unit.offset is an index into sf.offsets, and the ASSERT_GE above guards the cast. begin and
    // end are byte positions in sf.bytes, the file's whole text, so they point at exactly the
    // digits a fix would rewrite.
    const offset_number &own = sf.offsets[static_cast<size_t>(hard.offset)];
    EXPECT_EQ(own.written, "0.200");
    ASSERT_TRUE(own.plain);
    EXPECT_EQ(sf.bytes.substr(own.begin, own.end - own.begin), "0.200");

    // Own BPMs, but #OFFSET from the song: measured with the song's offset,
    // and nothing of its own to rewrite.
    const timing_unit &edit = sf.units[2];
    // The description is added in parentheses after stepstype and difficulty.
    EXPECT_EQ(edit.label, "dance-double Edit (mine)");
    EXPECT_DOUBLE_EQ(edit.t.offset, 0.1);
    EXPECT_DOUBLE_EQ(edit.t.bpms[0].value, 90);
    EXPECT_FALSE(edit.own_offset);
    // Edit reads the song's #OFFSET, so it points at the same offsets entry as the first unit.
    EXPECT_EQ(edit.offset, sf.units[0].offset);
}

TEST(Simfile, BrokenOrMissingValuesNameTheTag)
{
    struct {
        const char *text, *error;
    } cases[] = {
        {"#MUSIC:song.ogg;#OFFSET:0;", "#BPMS is missing"},
        {"#MUSIC:song.ogg;#BPMS:0=120;", "#OFFSET is missing"},
        {"#MUSIC:song.ogg;#OFFSET:zero;#BPMS:0=120;",
         "#OFFSET: cannot read \"zero\" as a number of seconds"},
        // Hexadecimal is no number a game reads: refused before it is measured.
        {"#MUSIC:song.ogg;#OFFSET:0x0.1;#BPMS:0=120;",
         "#OFFSET: cannot read \"0x0.1\" as a number of seconds"},
        {"#MUSIC:song.ogg;#OFFSET:-0X1P-4;#BPMS:0=120;",
         "#OFFSET: cannot read \"-0X1P-4\" as a number of seconds"},
        {"#MUSIC:song.ogg;#OFFSET:0;#BPMS:0=120,4=fast;",
         "#BPMS: cannot read \"4=fast\" (expected beat=number)"},
        {"#MUSIC:song.ogg;#OFFSET:0;#BPMS:;", "#BPMS has no BPM"},
        {"#MUSIC:song.ogg;#OFFSET:0;#BPMS:0=120;#STOPS:4;",
         "#STOPS: cannot read \"4\" (expected beat=number)"},
        {"#MUSIC:song.ogg;#OFFSET:0;#BPMS:0=120;#DELAYS:1=-2;",
         "#DELAYS has a negative delay at beat 1"},
    };
    // Every case rewrites b.sm in the same cleared folder. load_chart still succeeds, because the
    // file was read; the refusal is the unit's error.
    for (const auto &c : cases) {
        std::string path = song_dir("broken", "b.sm", c.text);
        chart_file sf;
        std::string error;
        ASSERT_TRUE(load_chart(path, sf, error));
        ASSERT_EQ(sf.units.size(), 1u);
        EXPECT_EQ(sf.units[0].error, c.error) << c.text;
    }
}

TEST(Simfile, MissingMusicNamesThePathTried)
{
    // The empty fourth argument leaves gone.ogg unwritten. The message gives the normalised full
    // path that was tried.
    std::string path = song_dir("nomusic", "c.sm", "#MUSIC:gone.ogg;#OFFSET:0;#BPMS:0=120;", "");
    chart_file sf;
    std::string error;
    ASSERT_TRUE(load_chart(path, sf, error));
    EXPECT_EQ(sf.units[0].error,
              "#MUSIC: no music file at " +
                  (fs::path(path).parent_path() / "gone.ogg").lexically_normal().string());
}

TEST(Simfile, UnnamedMusicIsTheOneAudioFileOfTheFolder)
{
    // Each case writes its files into a fresh folder. Only .ogg, .mp3 and .wav count as audio, and
    // the extension matches whatever its case, as Song.OGG shows.
    struct {
        const char *text;
        std::vector<std::string> files; // besides the simfile
        const char *music;              // the file found, or null
        const char *message;            // the note, or the error
    } cases[] = {
        {"#OFFSET:0;#BPMS:0=120;", {"Song.OGG", "cover.png"}, "Song.OGG",
         "#MUSIC is missing: playing Song.OGG, the one audio file in the song's folder, as the "
         "games do"},
        {"#MUSIC:;#OFFSET:0;#BPMS:0=120;", {"a.mp3", "notes.txt"}, "a.mp3",
         "#MUSIC is empty: playing a.mp3, the one audio file in the song's folder, as the games "
         "do"},
        {"#MUSIC: ;#OFFSET:0;#BPMS:0=120;", {"cover.png"}, nullptr,
         "#MUSIC is empty: the simfile does not name its music file, and its folder has no "
         ".ogg, .mp3 or .wav file"},
        {"#OFFSET:0;#BPMS:0=120;", {"b.wav", "a.ogg"}, nullptr,
         "#MUSIC is missing: the simfile does not name its music file, and its folder has 2 "
         "audio files (a.ogg, b.wav): name one in #MUSIC"},
    };
    // The last case writes b.wav before a.ogg, yet the error lists "a.ogg, b.wav", so the names
    // are expected sorted. "#MUSIC: " with only a space counts as empty, not as missing.
    for (const auto &c : cases) {
        std::string path = song_dir("unnamed", "u.sm", c.text, "");
        std::string dir = fs::path(path).parent_path().string();
        for (const std::string &f : c.files)
            std::ofstream(dir + "/" + f) << "x";
        chart_file sf;
        std::string error;
        ASSERT_TRUE(load_chart(path, sf, error));
        ASSERT_EQ(sf.units.size(), 1u);
        const timing_unit &u = sf.units[0];
        if (c.music) {
            EXPECT_EQ(u.error, "") << c.text;
            // generic_string compares with '/' separators, so the native separator style does not
            // matter.
            EXPECT_EQ(fs::path(u.music).generic_string(), fs::path(dir + "/" + c.music).generic_string())
                << c.text;
            EXPECT_EQ(u.music_note, c.message) << c.text;
        } else {
            EXPECT_EQ(u.music, "") << c.text;
            EXPECT_EQ(u.error, c.message) << c.text;
        }
    }
}

TEST(Simfile, MusicIsFoundWhateverTheCase)
{
    // Both the folder (Audio vs audio) and the file (SONG.OGG vs Song.ogg) differ in case from
    // what is on disk.
    std::string path = song_dir("case", "d.sm", "#MUSIC:Audio/SONG.OGG;#OFFSET:0;#BPMS:0=120;", "");
    fs::create_directories(fs::path(path).parent_path() / "audio");
    std::ofstream((fs::path(path).parent_path() / "audio" / "Song.ogg").string()) << "x";
    chart_file sf;
    std::string error;
    ASSERT_TRUE(load_chart(path, sf, error));
    EXPECT_EQ(sf.units[0].error, "");
#ifdef _WIN32
    // The file system ignores case: the name as the chart writes it opens the file.
    EXPECT_EQ(fs::path(sf.units[0].music).filename(), "SONG.OGG");
#else
    // Elsewhere the lookup must find the real name on disk, since the name as written would not
    // open.
    EXPECT_EQ(fs::path(sf.units[0].music).filename(), "Song.ogg");
#endif
}

TEST(Simfile, UnreadableFilesAreRefused)
{
    chart_file sf;
    std::string error;
    // A missing file makes load_chart fail with a fixed message.
    EXPECT_FALSE(load_chart(scratch_path("simfile/none.sm"), sf, error));
    EXPECT_EQ(error, "no such file");
    // A directory whose name ends in .sm is also refused; its message is not checked.
    fs::create_directories(scratch_path("simfile/dir.sm"));
    EXPECT_FALSE(load_chart(scratch_path("simfile/dir.sm"), sf, error));
}

TEST(StepMania, OffsetNumberSpanSkipsSpacesAndComments)
{
    struct {
        const char *text;
        const char *number; // null: not one plain number
    } cases[] = {
        {"#OFFSET:-0.012;", "-0.012"},
        {"#OFFSET:  \r\n 0.5 // old value 0.4\n;", "0.5"},
        {"#OFFSET:// note\n0.25;", "0.25"},
        {"#OFFSET:;", nullptr},
        {"#OFFSET:0.1 0.2;", nullptr},
        {"#OFFSET:0.1:0.2;", nullptr},
        {"#OFFSET:abc;", nullptr},
        {"#OFFSET:0x0.1;", nullptr},
        {"#OFFSET:1e999;", nullptr},
        {"#OFFSET:+.010;", "+.010"},
    };
    // Each text holds one #OFFSET tag. b and e are byte offsets into that text, and only cases
    // expected to succeed have their span compared.
    for (const auto &c : cases) {
        std::string text = c.text;
        std::vector<msd_tag> tags = parse_msd(text);
        ASSERT_EQ(tags.size(), 1u);
        size_t b = 0, e = 0;
        bool ok = offset_number_span(text, tags[0], b, e);
        EXPECT_EQ(ok, c.number != nullptr) << c.text;
        if (ok && c.number) {
            EXPECT_EQ(text.substr(b, e - b), c.number) << c.text;
        }
    }
}

TEST(StepManiaTiming, OffsetsOutsideAnyMusicAreRefused)
{
    // NaN, both infinities and values beyond ±86400 are refused with an error that starts with
    // "#OFFSET: ". Exactly -86400 passes, so the bound is inclusive, while 86400.5 fails.
    const double offsets[] = {std::nan(""), INF, -INF, -1e17, 1e9, 86400.5, -86400.5};
    for (double offset : offsets) {
        timing t;
        t.offset = offset;
        t.bpms.push_back({0, 7});
        std::string error;
        EXPECT_FALSE(normalise_timing(t, error)) << offset;
        // rfind with position 0 returns 0 only when the error starts with the prefix.
        EXPECT_EQ(error.rfind("#OFFSET: ", 0), 0u) << error;
        EXPECT_NE(error.find("outside any music"), std::string::npos) << error;
    }
    timing t;
    t.offset = -86400;
    t.bpms.push_back({0, 7});
    std::string error;
    EXPECT_TRUE(normalise_timing(t, error)) << error;
}

TEST(StepManiaTiming, ListsAcceptFreeWhitespaceAndTrailingCommas)
{
    std::vector<timing_entry> out;
    std::string error;
    // Spaces, CRLF, a '+' sign and a trailing comma are all accepted. Exact equality is safe here
    // because 4 and 140.5 are exactly representable doubles.
    ASSERT_TRUE(parse_timing_list("\n 0.000=120.000 ,\r\n4.000=+140.5,\n", out, error)) << error;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].beat, 4.0);
    EXPECT_EQ(out[1].value, 140.5);
    // A third field (written by some editors) is ignored.
    ASSERT_TRUE(parse_timing_list("1.000=0.250=0", out, error)) << error;
    EXPECT_EQ(out[0].value, 0.25);
}

TEST(StepManiaTiming, MalformedListsAreRefusedWithTheEntry)
{
    // One bad entry refuses the whole list ("0=120,4"). NaN, infinity, overflow (1e999),
    // hexadecimal and a stray ';' are all refused like plain text.
    const char *bad[] = {"0=abc", "0", "=120", "0=", "0=120,4", "1..2=3", "0=nan", "0=inf",
                         "0=1e999", "0x10=120", "4=120;"};
    for (const char *text : bad) {
        std::vector<timing_entry> out;
        std::string error;
        EXPECT_FALSE(parse_timing_list(text, out, error)) << text;
        EXPECT_NE(error.find("cannot read"), std::string::npos) << text;
    }
}

TEST(StepManiaTiming, UnplayableTimingIsRefused)
{
    struct {
        const char *bpms, *delays, *warps, *message;
    } cases[] = {
        {"", "", "", "#BPMS has no BPM"},
        {"0=120,8=0", "", "", "#BPMS has a BPM of 0 at beat 8"},
        {"0=120", "4=-1", "", "#DELAYS has a negative delay at beat 4"},
        {"0=120", "", "4=-1", "#WARPS has a negative length at beat 4"},
        {"0=120,4=-60", "", "", "#BPMS ends with a negative BPM"},
    };
    // Every list parses, so each refusal comes from normalise_timing and is checked word for word.
    // An empty BPM list parses to nothing and is refused as "#BPMS has no BPM".
    for (const auto &c : cases) {
        timing t;
        std::string error;
        ASSERT_TRUE(parse_timing_list(c.bpms, t.bpms, error));
        ASSERT_TRUE(parse_timing_list(c.delays, t.delays, error));
        ASSERT_TRUE(parse_timing_list(c.warps, t.warps, error));
        EXPECT_FALSE(normalise_timing(t, error)) << c.message;
        EXPECT_EQ(error, c.message);
    }
}
