// The report page written song by song: the same bytes as the page made at
// once, the maps let go as each song is written.
#include "report_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "raster.h"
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
        report_file page(path, th, false, offset_columns{});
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

namespace {

namespace fs = std::filesystem;

std::string png_of(int w, unsigned char shade)
{
    std::string png, error;
    EXPECT_TRUE(png_from_raster(raster(w, 4, rgb{shade, 0, 0}), png, error)) << error;
    return png;
}

// Songs with one measured timing each, whose maps are `shades`; the one at
// `failing` could not be read and has no map.
std::vector<song_result> songs_with_maps(const std::vector<unsigned char> &shades, size_t failing)
{
    std::vector<song_result> songs(shades.size());
    for (size_t i = 0; i < songs.size(); ++i) {
        songs[i].path = "Pack/song" + std::to_string(i) + "/song.sm";
        if (i == failing) {
            songs[i].error = "cannot open the simfile: No such file or directory";
            continue;
        }
        unit_result u;
        u.measurement.measured = true;
        u.unit.offset_text = "-0.500";
        choice_result c;
        c.offset_text = "-0.5100";
        c.strength = 0.9;
        u.judgement.choices.push_back(c);
        u.map.png = png_of(8 + static_cast<int>(i), shades[i]);
        // Its key: the same picture, the same key (here its width and shade).
        u.map.key = std::string(29, '0') + std::to_string(100 * (8 + i) + shades[i]);
        u.map.key = u.map.key.substr(u.map.key.size() - 32);
        u.map.width = 8 + static_cast<int>(i);
        u.map.height = 4;
        songs[i].units.push_back(u);
    }
    return songs;
}

// The files in `dir`, by name.
// The same file, whichever separators the paths are written with (the
// program joins with the platform's own).
bool same_path(const std::string &a, const std::string &b)
{
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

std::set<std::string> names_in(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Writes the page of `songs` into the folder `dir` as the program does.
bool write_folder_page(const std::string &dir, const std::vector<song_result> &songs, std::string &error)
{
    thresholds th;
    report_file page(dir + "/index.html", th, false, offset_columns{}, dir + "/maps");
    for (const song_result &s : songs)
        page.add(s);
    return page.finish(summarise(songs, th), error);
}

} // namespace

TEST(ReportFile, APageInAFolderWritesEachMapBesideIt)
{
    std::string dir = scratch_path("report-folder/one");
    fs::remove_all(dir);
    fs::create_directories(dir + "/maps");
    std::vector<song_result> songs = songs_with_maps({10, 20, 30, 40}, 2);
    thresholds th;
    std::string error;
    {
        report_file page(dir + "/index.html", th, false, offset_columns{}, dir + "/maps");
        page.add(songs[0]);
        page.add(songs[1]);
        EXPECT_EQ(names_in(dir + "/maps").size(), 2u) << "each map is written as its song is added";
        page.add(songs[2]);
        page.add(songs[3]);
        EXPECT_FALSE(fs::exists(dir + "/index.html")) << "no page under the name before it is whole";
        ASSERT_TRUE(page.finish(summarise(songs, th), error)) << error;
    }
    // The page is the one made at once, and each map it names holds its
    // song's bytes.
    std::vector<map_file> maps;
    std::string expected = report_page_top(th, summarise(songs, th), false, offset_columns{},
                                           map_place::beside);
    int order = 0;
    for (const song_result &s : songs)
        expected += report_rows(s, th, false, order, offset_columns{}, map_place::beside, &maps);
    expected += report_page_end();
    EXPECT_EQ(read_bytes(dir + "/index.html"), expected);
    ASSERT_EQ(maps.size(), 3u);
    std::set<std::string> names;
    for (const map_file &m : maps) {
        EXPECT_EQ(read_bytes(dir + "/" + m.name), *m.png) << m.name;
        names.insert(m.name.substr(5));
    }
    EXPECT_EQ(names_in(dir + "/maps"), names) << "the maps and nothing else: no temporary left";
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"index.html", "maps"}));
}

TEST(ReportFile, ASecondPageInTheFolderTakesThePlaceOfTheFirstAndItsMaps)
{
    std::string dir = scratch_path("report-folder/again");
    fs::remove_all(dir);
    fs::create_directories(dir + "/maps");
    std::string error;
    ASSERT_TRUE(write_folder_page(dir, songs_with_maps({10, 20, 30}, 9), error)) << error;
    std::set<std::string> first = names_in(dir + "/maps");
    ASSERT_EQ(first.size(), 3u);
    // What is not ours stays; what a stopped run of ours left goes.
    write_bytes(dir + "/maps/notes.txt", "mine");
    std::string left = "." + *first.begin() + ".syncprobe-2147483646-0.tmp";
    write_bytes(dir + "/maps/" + left, "half");

    // The second run: the first song's map is the same, the second's
    // changed, the third song is gone.
    std::vector<song_result> second = songs_with_maps({10, 21}, 9);
    ASSERT_TRUE(write_folder_page(dir, second, error)) << error;
    std::set<std::string> now = names_in(dir + "/maps");
    EXPECT_EQ(now.size(), 3u) << "two maps and the file that is not ours";
    EXPECT_TRUE(now.count("notes.txt"));
    EXPECT_TRUE(now.count(*first.begin())) << "the same map keeps its name";
    EXPECT_FALSE(now.count(left));
    std::string page = read_bytes(dir + "/index.html");
    for (const std::string &name : now) {
        if (name != "notes.txt") {
            EXPECT_NE(page.find("src=\"maps/" + name + "\""), std::string::npos) << name;
        }
    }
}

TEST(ReportFile, AMapNotDrawnAgainIsShownFromTheFileTheFolderHolds)
{
    std::string dir = scratch_path("report-folder/kept");
    fs::remove_all(dir);
    fs::create_directories(dir + "/maps");
    std::string error;
    ASSERT_TRUE(write_folder_page(dir, songs_with_maps({10, 20}, 9), error)) << error;
    const std::string page = read_bytes(dir + "/index.html");
    std::vector<song_result> again = songs_with_maps({10, 20}, 9);
    const std::string file = dir + "/" + map_file_name(again[0].units[0].map.key);
    const std::string bytes = read_bytes(file);
    // The first map was there whole when its song was measured: not drawn.
    // Its file stays as it is, shown on the same page.
    write_bytes(file, bytes.substr(0, 8) + "not the map's bytes");
    again[0].units[0].map.png.clear();
    ASSERT_TRUE(write_folder_page(dir, again, error)) << error;
    EXPECT_EQ(read_bytes(dir + "/index.html"), page);
    EXPECT_EQ(read_bytes(file), bytes.substr(0, 8) + "not the map's bytes");
    EXPECT_EQ(names_in(dir + "/maps").size(), 2u);
}

TEST(ReportFile, AMapThatCannotBeWrittenLeavesTheEarlierPageAsItWas)
{
    std::string dir = scratch_path("report-folder/blocked");
    fs::remove_all(dir);
    fs::create_directories(dir + "/maps");
    std::string error;
    ASSERT_TRUE(write_folder_page(dir, songs_with_maps({10}, 9), error)) << error;
    std::string before = read_bytes(dir + "/index.html");
    std::set<std::string> maps_before = names_in(dir + "/maps");

    // The third map's name is taken by a folder: it cannot be written.
    std::vector<song_result> songs = songs_with_maps({50, 60, 70, 80}, 9);
    std::string blocked = map_file_name(songs[2].units[0].map.key);
    fs::create_directories(dir + "/" + blocked);
    EXPECT_FALSE(write_folder_page(dir, songs, error));
    // The error begins with the map's path, then the reason.
    size_t reason = error.rfind(": ");
    ASSERT_NE(reason, std::string::npos) << error;
    EXPECT_TRUE(same_path(error.substr(0, reason), dir + "/" + blocked)) << error;
    EXPECT_EQ(read_bytes(dir + "/index.html"), before);
    fs::remove(dir + "/" + blocked);
    EXPECT_EQ(names_in(dir + "/maps"), maps_before) << "the maps this run made are gone again";
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"index.html", "maps"}));
}

TEST(ReportFile, WhereTheReportGoesByThePathGiven)
{
    std::string dir = scratch_path("report-folder/place");
    fs::remove_all(dir);
    fs::create_directories(dir + "/existing");
    fs::create_directories(dir + "/folder.html");
    write_bytes(dir + "/old.html", "<html>");
    write_bytes(dir + "/notes.txt", "mine");
    write_bytes(dir + "/blocked", "x");
    struct {
        std::string given;
        const char *page;  // the page's file, or null when refused
        const char *maps;  // the maps' folder, "" inside the page
    } cases[] = {
        {dir + "/new/", "/new/index.html", "/new/maps"},
        {dir + "/existing", "/existing/index.html", "/existing/maps"},
        {dir + "/fresh", "/fresh/index.html", "/fresh/maps"},
        {dir + "/fresh.d/deeper", "/fresh.d/deeper/index.html", "/fresh.d/deeper/maps"},
        {dir + "/folder.html", "/folder.html/index.html", "/folder.html/maps"},
        {dir + "/page.html", "/page.html", ""},
        {dir + "/PAGE.HTM", "/PAGE.HTM", ""},
        {dir + "/old.html", "/old.html", ""},
        {dir + "/notes.txt", nullptr, ""},
        {dir + "/blocked/", nullptr, ""},
    };
    for (const auto &c : cases) {
        options opt;
        opt.report = c.given;
        std::string error;
        bool placed = place_report(opt, error);
        ASSERT_EQ(placed, c.page != nullptr) << c.given << ": " << error;
        if (!placed) {
            EXPECT_EQ(error.rfind("--report " + c.given + ": ", 0), 0u) << error;
            continue;
        }
        EXPECT_TRUE(same_path(opt.report, dir + c.page)) << opt.report << " for " << c.given;
        if (*c.maps) {
            EXPECT_TRUE(same_path(opt.report_maps, dir + c.maps)) << opt.report_maps << " for " << c.given;
        } else {
            EXPECT_EQ(opt.report_maps, "") << c.given;
        }
        if (*c.maps) {
            EXPECT_TRUE(fs::is_directory(opt.report_maps)) << c.given;
        }
    }
    EXPECT_EQ(read_bytes(dir + "/notes.txt"), "mine");
    options none;
    std::string error;
    EXPECT_TRUE(place_report(none, error));
    EXPECT_EQ(none.report, "");
}
