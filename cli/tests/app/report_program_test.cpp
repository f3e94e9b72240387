// The report page of a run: written as the songs finish, in the run's order
// whatever order they finish in, and never half-written under its name.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>

#include "png_pixels.h"
#include "raster.h"
#include "run_program.h"
#include "scratch.h"
#include "songs.h"

namespace fs = std::filesystem;

namespace {

std::string fresh(const std::string &name)
{
    std::string dir = scratch_path("report-program/" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Names of the files in `dir` that are the program's temporaries.
std::vector<std::string> temporaries_in(const std::string &dir)
{
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".syncprobe-") != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

} // namespace

TEST(ReportProgram, SongsFinishingOutOfOrderGiveThePageOfOneJob)
{
    // The first song is six times as long as the others: with several jobs
    // the ones after it finish first and wait for it.
    std::string dir = fresh("order");
    std::string pack = dir + "/Pack";
    fs::create_directories(pack + "/a long");
    write_wav(pack + "/a long/song.wav", clicks(120, 0.5, 120));
    std::ofstream(pack + "/a long/song.sm") << "#TITLE:Long;\n#MUSIC:song.wav;\n#OFFSET:-0.490;\n#BPMS:0=120;\n";
    const char *offsets[] = {"-0.480", "-0.500", "-0.510", "-0.470", "-0.495"};
    for (int i = 0; i < 5; ++i)
        make_song(pack + "/song " + std::to_string(i), offsets[i]);
    // A song that cannot be read has its row in its place too.
    fs::create_directories(pack + "/unreadable");
    std::ofstream(pack + "/unreadable/song.sm") << "\xff\xfe#\0T\0";

    run_result one = run({pack, "--no-cache", "--jobs", "1", "--report", dir + "/one.html"});
    run_result many = run({pack, "--no-cache", "--jobs", "4", "--report", dir + "/many.html"});
    ASSERT_EQ(one.code, 1) << one.err;
    ASSERT_EQ(many.code, 1) << many.err;
    std::string page = read_bytes(dir + "/one.html");
    EXPECT_EQ(read_bytes(dir + "/many.html"), page);
    // Every song's row with its map, the long song's first.
    EXPECT_LT(page.find("<span class=\"title\">Long</span>"), page.find("song 0/song.sm"));
    size_t maps = 0;
    for (size_t at = page.find("base64,iVBORw0KGgo"); at != std::string::npos;
         at = page.find("base64,iVBORw0KGgo", at + 1))
        ++maps;
    EXPECT_EQ(maps, 6u);
    EXPECT_NE(page.find("data-path=\"" + pack + "/unreadable/song.sm\""), std::string::npos);
    EXPECT_TRUE(temporaries_in(dir).empty());
}

TEST(ReportProgram, APageThatCannotBeWrittenWholeLeavesTheOldOne)
{
    // The page of a second run grows past the size the process may write:
    // the program is stopped mid-write, and the first run's page stays.
    std::string dir = fresh("cut");
    std::string chart = make_song(dir + "/song", "-0.480");
    std::string page = dir + "/report.html";
    run_result first = run({chart, "--no-cache", "--report", page, "-q"});
    ASSERT_EQ(first.code, 0) << first.err;
    std::string old = read_bytes(page);
    ASSERT_GT(old.size(), 20000u);

    run_result cut = run({chart, "--no-cache", "--report", page, "-q"}, 0, "prlimit --fsize=20000");
    EXPECT_NE(cut.code, 0);
    EXPECT_EQ(read_bytes(page), old);
    EXPECT_TRUE(temporaries_in(dir).empty());
}

namespace {

// What says that a file was not written again: where it is and when it was
// last written, with its bytes.
struct file_state {
    ino_t inode = 0;
    long long modified_ns = 0;
    std::string bytes;
    bool operator==(const file_state &o) const
    {
        return inode == o.inode && modified_ns == o.modified_ns && bytes == o.bytes;
    }
};

std::map<std::string, file_state> maps_in(const std::string &dir)
{
    std::map<std::string, file_state> out;
    for (const auto &e : fs::directory_iterator(dir)) {
        struct stat st {};
        EXPECT_EQ(stat(e.path().c_str(), &st), 0);
        file_state &f = out[e.path().filename().string()];
        f.inode = st.st_ino;
        f.modified_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000ll + st.st_mtim.tv_nsec;
        f.bytes = read_bytes(e.path().string());
    }
    return out;
}

// The map file the page shows on the row of `song` (its folder's name).
std::string map_of(const std::string &page, const std::string &song)
{
    size_t row = page.find("/" + song + "/song.sm\"");
    size_t src = page.find("src=\"maps/", row);
    if (row == std::string::npos || src == std::string::npos)
        return "";
    return page.substr(src + 10, page.find('"', src + 10) - src - 10);
}

} // namespace

TEST(ReportProgram, ARerunKeepsTheMapsTheFolderHasAndDrawsWhatChanged)
{
    std::string dir = fresh("rerun");
    std::string pack = dir + "/Pack", out = dir + "/out", cache = dir + "/cache.sqlite";
    make_song(pack + "/a", "-0.480");
    make_song(pack + "/b", "-0.470");
    make_song(pack + "/c", "-0.500");
    auto report = [&] { return run({pack, "-q", "--cache", cache, "--report", out + "/"}); };
    // The first run measures and draws; the page of the runs after it says
    // that the songs came from the cache.
    run_result r = report();
    ASSERT_EQ(r.code, 0) << r.err;
    std::map<std::string, file_state> first = maps_in(out + "/maps");
    r = report();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(maps_in(out + "/maps") == first) << "a map file was written again";
    const std::string first_page = read_bytes(out + "/index.html");
    ASSERT_EQ(first.size(), 3u);
    const std::string a = map_of(first_page, "a"), b = map_of(first_page, "b"), c = map_of(first_page, "c");
    ASSERT_TRUE(first.count(a) && first.count(b) && first.count(c)) << first_page;

    // A whole picture under a map's name is that map: a second run over the
    // same songs draws none of them and writes no file, and the page is the
    // same. (c's map is swapped for another picture of its size, which a
    // run that drew its maps again would put back.)
    png_pixels shown = decode_png(first[c].bytes);
    std::string other, why;
    ASSERT_TRUE(png_from_raster(raster(shown.width, shown.height, rgb{200, 40, 40}), other, why)) << why;
    write_bytes(out + "/maps/" + c, other);
    std::map<std::string, file_state> before = maps_in(out + "/maps");
    r = report();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_bytes(out + "/index.html"), first_page);
    EXPECT_TRUE(maps_in(out + "/maps") == before) << "a map file was written again";

    // A map cut short (a disk that filled) is drawn again, whole.
    write_bytes(out + "/maps/" + b, first[b].bytes.substr(0, first[b].bytes.size() / 2));
    r = report();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_bytes(out + "/maps/" + b), first[b].bytes);
    EXPECT_EQ(read_bytes(out + "/index.html"), first_page);

    // What decides the picture changed: a chart's #OFFSET (measured again),
    // another's title (taken from the cache, only its label changed). Each
    // gets a new map, the one it had goes with the page that showed it, and
    // the song that did not change keeps its file as it was.
    std::ofstream(pack + "/a/song.sm") << "#TITLE:t;\n#MUSIC:song.wav;\n#OFFSET:-0.450;\n#BPMS:0=120;\n";
    std::ofstream(pack + "/b/song.sm") << "#TITLE:Another;\n#MUSIC:song.wav;\n#OFFSET:-0.470;\n#BPMS:0=120;\n";
    before = maps_in(out + "/maps");
    r = report();
    ASSERT_EQ(r.code, 0) << r.err;
    std::string page = read_bytes(out + "/index.html");
    std::map<std::string, file_state> now = maps_in(out + "/maps");
    EXPECT_EQ(now.size(), 3u);
    EXPECT_NE(map_of(page, "a"), a);
    EXPECT_NE(map_of(page, "b"), b);
    EXPECT_EQ(map_of(page, "c"), c);
    EXPECT_TRUE(now.count(map_of(page, "a")) && now.count(map_of(page, "b")));
    EXPECT_FALSE(now.count(a) || now.count(b));
    EXPECT_TRUE(now[c] == before[c]);
    EXPECT_TRUE(temporaries_in(out + "/maps").empty());
}
