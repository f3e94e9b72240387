// The report page written song by song: the same bytes as the page made at
// once, the maps let go as each song is written.
#include "report_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "reports/report_page.h"
#include "scratch.h"

TEST(ReportFile, ThePageWrittenSongBySongIsThePageMadeAtOnce)
{
    thresholds th;
    std::vector<song_result> songs(3);
    for (size_t i = 0; i < songs.size(); ++i) {
        songs[i].path = "Pack/song" + std::to_string(i) + "/song.sm";
        unit_result u;
        u.measurement.measured = true;
        u.unit.offset_text = "-0.500";
        choice_result c;
        c.shift_ms = c.library_shift_ms = 10.0 * static_cast<double>(i);
        c.offset_text = "-0.5100";
        c.strength = 0.9;
        u.judgement.choices.push_back(c);
        u.map.png = std::string(70000 + i, static_cast<char>('a' + i)); // rows of more than a read's chunk
        songs[i].units.push_back(u);
    }
    songs[1].error = "cannot open the simfile: No such file or directory";
    songs[1].units.clear();
    summary sum = summarise(songs, th);

    std::string path = scratch_path("report-file/page.html");
    std::filesystem::remove(path);
    {
        report_file page(path, th, false);
        for (const song_result &s : songs)
            page.add(s);
        EXPECT_FALSE(std::filesystem::exists(path)) << "no page under the name before it is whole";
        std::string error;
        ASSERT_TRUE(page.finish(sum, error)) << error;
    }
    EXPECT_EQ(read_bytes(path), report_page(songs, th, sum, false));
    for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(e.path().filename(), "page.html") << "no temporary left";
}
