// The report page of a run: written as the songs finish, in the run's order
// whatever order they finish in, and never half-written under its name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
