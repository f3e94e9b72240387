// What every chart format gives the program, tried on the StepMania family:
// which files are charts, which the games leave unread, and where a chart
// gets an offset of its own.
#include "formats/chart.h"

#include <gtest/gtest.h>

// A file counts as a chart only by its final extension, .sm or .ssc in any case. Directory names
// do not count, and a name that begins with a dot has no extension.
TEST(Chart, FilesAreRecognisedByTheirExtension)
{
    const struct {
        const char *path;
        bool chart;
    } cases[] = {
        {"Songs/Pack/Song/song.sm", true}, {"song.SSC", true},   {"a.b.Sm", true},
        {"song.sm.bak", false},            {"song.ogg", false},  {"sm", false},
        {"Songs/Pack.sm/notes.txt", false}, {".ssc", false}, // a hidden file: no extension
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_chart_name(c.path), c.chart) << c.path;
}

TEST(Chart, AnSmBesideAnSscIsLeftUnread)
{
    // An .sm is skipped when the list also holds an .ssc with the same stem, whatever the case of
    // its extension. Two .sm files, or one .sm alone, are each still read.
    const std::vector<std::string> both{"d/Song.sm", "d/Song.SSC"};
    EXPECT_TRUE(read_in_its_stead("d/Song.sm", both));
    EXPECT_FALSE(read_in_its_stead("d/Song.SSC", both));
    const std::vector<std::string> two_sm{"d/a.sm", "d/b.sm"};
    EXPECT_FALSE(read_in_its_stead("d/a.sm", two_sm));
    EXPECT_FALSE(read_in_its_stead("d/a.sm", {"d/a.sm"}));
}

TEST(Chart, AnSscChartGetsAnOffsetOfItsOwnAfterItsNotedata)
{
    const struct {
        const char *lines;   // the line end the file uses
    } cases[] = {{"\n"}, {"\r\n"}};
    // Both line-end styles are tried, so an inserted #OFFSET must use the line end the file
    // already uses.
    for (const auto &c : cases) {
        std::string nl = c.lines;
        std::string text = "#OFFSET:0.100;" + nl + "#BPMS:0=120;" + nl +
                           "#NOTEDATA:;" + nl + "#DIFFICULTY:Easy;#NOTES:0000;" + nl +
                           "#NOTEDATA:;" + nl + "#DIFFICULTY:Hard;#MUSIC:other.ogg;#NOTES:0000;" + nl;
        chart_file f;
        read_chart("song.ssc", text, f);
        EXPECT_TRUE(f.charts_own_offsets);
        EXPECT_EQ(twin_extension(f), ".sm");
        ASSERT_EQ(f.units.size(), 2u);
        const timing_unit &hard = f.units[1];
        EXPECT_EQ(hard.label, "Hard");
        EXPECT_FALSE(hard.own_offset);
        EXPECT_EQ(hard.offset, f.units[0].offset); // reads the song's
        size_t notedata = text.rfind("#NOTEDATA:;");
        // 11 is the length of "#NOTEDATA:;", so the chart's own #OFFSET would go right after that
        // tag's semicolon.
        ASSERT_EQ(hard.own_offset_at, notedata + 11);
        EXPECT_EQ(own_offset_text(f, "0.125"), nl + "#OFFSET:0.125;");
        // The song's timing has nowhere else to go.
        EXPECT_EQ(f.units[0].own_offset_at, std::string::npos);
    }
    // A #NOTEDATA whose ';' is missing leaves no place for one.
    chart_file f;
    // Without a closing ';' the second #NOTEDATA does not start a chart, so only the song's unit
    // remains.
    read_chart("song.ssc", "#OFFSET:0;#BPMS:0=120;\n#NOTEDATA:\n#MUSIC:b.ogg;", f);
    ASSERT_EQ(f.units.size(), 1u);
    EXPECT_EQ(f.units[0].own_offset_at, std::string::npos);
}

TEST(Chart, AnSmHasNoChartsWithOffsetsOfTheirOwn)
{
    chart_file f;
    read_chart("song.sm", "#OFFSET:-.5;#BPMS:0=120;#NOTES:a:b:Hard:1:r:0000;", f);
    EXPECT_FALSE(f.charts_own_offsets);
    EXPECT_EQ(twin_extension(f), "");
    ASSERT_EQ(f.units.size(), 1u);
    ASSERT_EQ(f.offsets.size(), 1u);
    EXPECT_TRUE(f.units[0].own_offset);
    EXPECT_EQ(f.offsets[0].written, "-.5");
    // For an .sm, the offset's written text is kept as "-.5", and begin and end give its byte
    // range in f.bytes.
    EXPECT_EQ(f.bytes.substr(f.offsets[0].begin, f.offsets[0].end - f.offsets[0].begin), "-.5");
}

namespace {

// An .osu difficulty of one song: its music, first red line, tempo and
// hit objects given.
std::string osu_difficulty(const std::string &name, const std::string &audio = "song.ogg",
                           const std::string &red = "480,500", const std::string &objects = "")
{
    // `red` supplies the first red line's time and beat length in milliseconds: "480,500" starts
    // at 480 ms with 500 ms beats, which is 120 BPM. The rest of that timing line is fixed.
    return "osu file format v14\n\n[General]\nAudioFilename: " + audio + "\n\n[Metadata]\nVersion:" +
           name + "\n\n[TimingPoints]\n" + red + ",4,2,0,100,1,0\n\n[HitObjects]\n256,192,480,1,0\n" +
           objects;
}

chart_file read_as(const std::string &path, const std::string &bytes)
{
    chart_file f;
    read_chart(path, bytes, f);
    return f;
}

} // namespace

TEST(Chart, DifficultiesOfOneSongShareTheirMusicAndTiming)
{
    const chart_file easy = read_as("d/s [Easy].osu", osu_difficulty("Easy"));
    const struct {
        const char *what;
        std::string path, bytes;
        bool one_song;
    } cases[] = {
        {"more notes, a longer chart", "d/s [Hard].osu", osu_difficulty("Hard", "song.ogg", "480,500",
                                                                         "256,192,90000,1,0\n"),
         true},
        {"the music named in another case", "d/s [Hard].osu", osu_difficulty("Hard", "Song.OGG"), true},
        {"other music", "d/s [Hard].osu", osu_difficulty("Hard", "other.ogg"), false},
        {"another first red line", "d/s [Hard].osu", osu_difficulty("Hard", "song.ogg", "490,500"), false},
        {"another tempo", "d/s [Hard].osu", osu_difficulty("Hard", "song.ogg", "480,400"), false},
        {"a red line more", "d/s [Hard].osu",
         osu_difficulty("Hard", "song.ogg", "480,500,4,2,0,100,1,0\n10480,400"), false},
        {"an old file, played 24 ms later", "d/s [Hard].osu",
         "osu file format v4" + osu_difficulty("Hard").substr(std::string("osu file format v14").size()),
         false},
        {"a file that cannot be read as one", "d/s [Hard].osu", "not a beatmap", false},
        {"a Quaver difficulty on the same music", "d/hard.qua",
         "AudioFile: song.ogg\nDifficultyName: Hard\nTimingPoints:\n- StartTime: 480\n  Bpm: 120\n",
         false},
    };
    // Each pair is compared both ways, so one_song_timing must give the same answer whichever
    // chart comes first.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        chart_file other = read_as(c.path, c.bytes);
        EXPECT_EQ(one_song_timing(easy, other), c.one_song);
        EXPECT_EQ(one_song_timing(other, easy), c.one_song);
    }
    // A Quaver song's difficulties likewise.
    const std::string qua = "AudioFile: song.ogg\nTimingPoints:\n- StartTime: 480\n  Bpm: 120\n";
    // Two Quaver difficulties with the same music and timing are one song. Two .sm files with
    // identical contents are still two songs.
    EXPECT_TRUE(one_song_timing(read_as("d/easy.qua", "DifficultyName: Easy\n" + qua),
                                read_as("d/hard.qua", "DifficultyName: Hard\n" + qua)));
    // Simfiles hold a song's charts in one file: two of them are two songs.
    const std::string sm = "#MUSIC:song.ogg;\n#OFFSET:0;\n#BPMS:0=120;\n";
    EXPECT_FALSE(one_song_timing(read_as("d/a.sm", sm), read_as("d/b.sm", sm)));
}

TEST(Chart, DifficultiesJoinedAreNamedAndMeasuredToTheLongestsEnd)
{
    chart_file easy = read_as("d/s [Easy].osu", osu_difficulty("Easy"));
    const chart_file hard =
        read_as("d/s [Hard].osu", osu_difficulty("Hard", "song.ogg", "480,500", "256,192,90000,1,0\n"));
    // The Hard difficulty's object at 90000 ms puts its last beat later. After joining, Easy's
    // unit must reach that beat and name both difficulties.
    ASSERT_GT(hard.units[0].last_beat, easy.units[0].last_beat);
    join_difficulty(easy.units[0], hard.units[0]);
    EXPECT_EQ(easy.units[0].last_beat, hard.units[0].last_beat);
    EXPECT_EQ(difficulties_words(easy.units[0]), "2 difficulties: Easy, Hard");
}
