// What every chart format gives the program, tried on the StepMania family:
// which files are charts, which the games leave unread, and where a chart
// gets an offset of its own.
#include "formats/chart.h"

#include <gtest/gtest.h>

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
        ASSERT_EQ(hard.own_offset_at, notedata + 11);
        EXPECT_EQ(own_offset_text(f, "0.125"), nl + "#OFFSET:0.125;");
        // The song's timing has nowhere else to go.
        EXPECT_EQ(f.units[0].own_offset_at, std::string::npos);
    }
    // A #NOTEDATA whose ';' is missing leaves no place for one.
    chart_file f;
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
    EXPECT_EQ(f.bytes.substr(f.offsets[0].begin, f.offsets[0].end - f.offsets[0].begin), "-.5");
}
