// The cache of measurements as users meet it: a re-run measures only the
// songs whose music or timing changed, gives the fresh answer byte for byte,
// says what came from the cache, and never fails a run over its file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run_program.h"
#include "scratch.h"
#include "songs.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own empty scratch folder, removing whatever an earlier run left, so the
// cache starts out missing.
std::string fresh(const std::string &name)
{
    std::string dir = scratch_path("cache-program/" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Three songs, each with its own #OFFSET.
std::string make_pack(const std::string &dir)
{
    std::string pack = dir + "/Pack";
    // Three different offsets make each song its own measurement.
    make_song(pack + "/a", "-0.480");
    make_song(pack + "/b", "-0.470");
    make_song(pack + "/c", "-0.500");
    return pack;
}

// Whether each song's timings came from the cache, in the run's order.
std::vector<bool> cached(const std::string &json_text)
{
    std::vector<bool> out;
    // Walks songs and then timings, so a song with two timings adds two entries. A timing whose
    // cached field is not a boolean makes get throw.
    nlohmann::json doc = nlohmann::json::parse(json_text);
    for (const auto &s : doc["songs"])
        for (const auto &t : s["timings"])
            out.push_back(t["cached"].get<bool>());
    return out;
}

// The JSON with what says where the answer came from set as a fresh run
// has it: all the rest must be the same bytes.
std::string as_if_fresh(const std::string &json_text)
{
    // These two fields are the only ones allowed to differ between a cached run and a fresh one.
    // The patterns expect the JSON printed with a space after each colon.
    std::string s = std::regex_replace(json_text, std::regex("\"cached\": true"), "\"cached\": false");
    // For example, "unchanged": 3 becomes "unchanged": 0, as a first run reports it.
    return std::regex_replace(s, std::regex("\"unchanged\": [0-9]+"), "\"unchanged\": 0");
}

// Changes one byte in the middle of a file, keeping its size and its
// modification time.
void change_a_byte_quietly(const std::string &path)
{
    // Keeping the size and modification time means the change can be found only by the file's
    // bytes.
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    std::string bytes = read_bytes(path);
    // XOR with 0x11 changes the byte whatever its value.
    bytes[bytes.size() / 2] ^= 0x11;
    write_bytes(path, bytes);
    // Writing moved the times, so the old access and modification times are set back.
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(CacheProgram, ARerunMeasuresOnlyTheSongsWhoseMusicOrTimingChanged)
{
    std::string dir = fresh("rerun");
    std::string pack = make_pack(dir), cache = dir + "/measurements.sqlite";
    // The first run fills the cache, and nothing in it comes from there.
    run_result first = run({"--json", "--cache", cache, pack});
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(cached(first.out), std::vector<bool>({false, false, false}));
    EXPECT_EQ(nlohmann::json::parse(first.out)["summary"]["unchanged"], 0);

    run_result again = run({"--json", "--cache", cache, pack});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(cached(again.out), std::vector<bool>({true, true, true}));
    EXPECT_EQ(nlohmann::json::parse(again.out)["summary"]["unchanged"], 3);
    // Once the cached and unchanged fields are set as a fresh run has them, the second run's JSON
    // is the first run's exactly.
    EXPECT_EQ(as_if_fresh(again.out), first.out);
    EXPECT_EQ(again.err, "");

    // The music's bytes changed under the same size and time; the timing
    // of another song changed (its music did not).
    change_a_byte_quietly(pack + "/a/song.wav");
    std::string b = read_bytes(pack + "/b/song.sm");
    // Exactly the 12 characters of "#BPMS:0=120;" are replaced, so only song b's tempo changes.
    b.replace(b.find("#BPMS:0=120;"), 12, "#BPMS:0=120.01;");
    write_bytes(pack + "/b/song.sm", b);
    run_result changed = run({"-q", "--cache", cache, pack});
    ASSERT_EQ(changed.code, 0) << changed.err;
    // Only song c is unchanged: a was measured again for its music bytes, b for its tempo.
    EXPECT_NE(changed.out.find("\n3 songs: 1 unchanged since the last run, 2 measured.\n"),
              std::string::npos)
        << changed.out;
    run_result json = run({"--json", "--cache", cache, pack});
    // The run just before kept the new measurements, so all three now come from the cache.
    EXPECT_EQ(cached(json.out), std::vector<bool>({true, true, true}));

    // A first run says nothing of the cache.
    run_result other = run({"-q", "--cache", dir + "/other.sqlite", pack});
    // With a new cache file no song is unchanged, and the text leaves the phrase out.
    EXPECT_EQ(other.out.find("unchanged"), std::string::npos) << other.out;
}

TEST(CacheProgram, TheSameMusicAndBeatsTwiceInOneRunAreNotUnchangedSinceTheLastRun)
{
    // Two songs of the same music and the same beats: the second finds what
    // this run measured for the first, which no earlier run kept.
    std::string dir = fresh("twice");
    std::string pack = dir + "/Pack", cache = dir + "/measurements.sqlite";
    make_song(pack + "/a", "-0.480");
    make_song(pack + "/b", "-0.480");
    ASSERT_EQ(read_bytes(pack + "/a/song.wav"), read_bytes(pack + "/b/song.wav"));
    // One job measures the songs in order, so b can find what this same run measured for a. Even
    // so, neither counts as cached.
    run_result first = run({"--json", "--jobs", "1", "--cache", cache, pack});
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(cached(first.out), std::vector<bool>({false, false}));
    EXPECT_EQ(nlohmann::json::parse(first.out)["summary"]["unchanged"], 0);
    // A text run on a new cache also says nothing of unchanged songs.
    run_result text = run({"-q", "--jobs", "1", "--cache", dir + "/other.sqlite", pack});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out.find("unchanged"), std::string::npos) << text.out;

    // The next run finds both kept.
    run_result again = run({"--json", "--jobs", "1", "--cache", cache, pack});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(cached(again.out), std::vector<bool>({true, true}));
    EXPECT_EQ(nlohmann::json::parse(again.out)["summary"]["unchanged"], 2);
    EXPECT_EQ(as_if_fresh(again.out), first.out);
}

TEST(CacheProgram, ACachedAnswerIsTheFreshOneForEveryTargetMapAndPage)
{
    std::string dir = fresh("equal");
    std::string pack = make_pack(dir), cache = dir + "/measurements.sqlite";
    // Each set of options changes what is reported or written, not the music: a page with maps,
    // BMP maps at a set size, biases, tolerances and limits. The cached answer must reproduce
    // every one of them exactly.
    const std::vector<std::vector<std::string>> asks = {
        {"--report", dir + "/page.html", "--map", dir + "/maps"},
        {"--map", dir + "/maps-bmp", "--map-size", "300x80"},
        {"--bias", "itg"},
        {"--bias", "4.5", "--tolerance", "1", "--rival", "0.5"},
        {"--max-spread", "0.01", "--min-strength", "0.999"},
    };
    for (const auto &ask : asks) {
        std::string what;
        for (const std::string &a : ask)
            what += a + " ";
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.end(), ask.begin(), ask.end());
            args.push_back(pack);
            return args;
        };
        // Gathers every map file by path, plus the page, so the outputs of two runs can be
        // compared whole.
        auto files = [&]() {
            std::map<std::string, std::string> out;
            for (const char *d : {"/maps", "/maps-bmp"})
                if (fs::is_directory(dir + d))
                    for (const auto &e : fs::directory_iterator(dir + d))
                        out[e.path().string()] = read_bytes(e.path().string());
            // The page's summary says what came from the cache, as the text's does.
            if (fs::exists(dir + "/page.html"))
                out["page"] = std::regex_replace(
                    read_bytes(dir + "/page.html"),
                    std::regex("<p>3 songs: 3 unchanged since the last run, 0 measured\\.</p>\n"), "");
            return out;
        };
        run_result fresh_run = run(with({"--json", "--no-cache"}));
        ASSERT_EQ(fresh_run.code, 0) << what << fresh_run.err;
        auto fresh_files = files();
        // keep fills the cache and reuse reads it back. Both must equal the run without a cache.
        // files() after reuse sees the maps and page that reuse wrote over the fresh ones.
        run_result keep = run(with({"--json", "--cache", cache}));
        run_result reuse = run(with({"--json", "--cache", cache}));
        ASSERT_EQ(reuse.code, 0) << what << reuse.err;
        EXPECT_EQ(cached(reuse.out), std::vector<bool>({true, true, true})) << what;
        EXPECT_EQ(as_if_fresh(reuse.out), fresh_run.out) << what;
        EXPECT_EQ(as_if_fresh(keep.out), fresh_run.out) << what;
        EXPECT_TRUE(files() == fresh_files) << what << ": the maps and the page";
    }
}

TEST(CacheProgram, TheUsersCacheFolderIsTheDefaultAndNoCacheLeavesItAlone)
{
    std::string dir = fresh("default");
    std::string pack = make_pack(dir);
    std::string home = "XDG_CACHE_HOME=" + quote(dir + "/xdg");
    run_result none = run({"--json", "--no-cache", pack}, 0, home);
    EXPECT_EQ(cached(none.out), std::vector<bool>({false, false, false}));
    EXPECT_FALSE(fs::exists(dir + "/xdg")) << "--no-cache writes nothing";

    run_result first = run({"--json", pack}, 0, home);
    // With XDG_CACHE_HOME set, the cache goes in XDG_CACHE_HOME/syncprobe/measurements.sqlite.
    EXPECT_TRUE(fs::exists(dir + "/xdg/syncprobe/measurements.sqlite"));
    run_result again = run({"--json", pack}, 0, home);
    EXPECT_EQ(cached(again.out), std::vector<bool>({true, true, true}));
    run_result bypass = run({"--json", "--no-cache", pack}, 0, home);
    EXPECT_EQ(cached(bypass.out), std::vector<bool>({false, false, false}));
    // --no-cache neither uses the kept answers nor changes a byte of the output.
    EXPECT_EQ(bypass.out, first.out);

    // Without XDG_CACHE_HOME: under ~/.cache.
    run_result at_home = run({"--json", pack}, 0, "XDG_CACHE_HOME= HOME=" + quote(dir + "/home"));
    EXPECT_EQ(at_home.code, 0) << at_home.err;
    EXPECT_TRUE(fs::exists(dir + "/home/.cache/syncprobe/measurements.sqlite"));

    run_result both = run({"--cache", dir + "/c.sqlite", "--no-cache", pack});
    // Giving both options is a usage error: exit code 2 and a pointer to --help.
    EXPECT_EQ(both.code, 2);
    EXPECT_EQ(both.err, "syncprobe: --cache and --no-cache cannot be given together\n"
                        "Run with --help for more information.\n");
}

TEST(CacheProgram, ACacheThatCannotBeUsedIsSaidOnceAndTheRunGoesOn)
{
    std::string dir = fresh("unusable");
    std::string pack = make_pack(dir);
    run_result fresh_run = run({"--json", "--no-cache", pack});

    std::string junk = dir + "/junk.sqlite";
    // A file that is not an SQLite database is replaced, the replacement is reported once on
    // stderr, and the answers equal a fresh run's.
    write_bytes(junk, "not a database, but a note of mine\n" + std::string(4096, '.'));
    run_result remade = run({"--json", "--cache", junk, pack});
    EXPECT_EQ(remade.code, 0);
    EXPECT_EQ(remade.err, "syncprobe: the cache " + junk +
                              " was not a cache of syncprobe (file is not a database): made a new one\n");
    EXPECT_EQ(remade.out, fresh_run.out);
    // The remade file works as a cache on the next run.
    EXPECT_EQ(cached(run({"--json", "--cache", junk, pack}).out), std::vector<bool>({true, true, true}));

    std::string locked = dir + "/locked";
    fs::create_directories(locked);
    // Mode 0555 lets the folder be read and entered but not written, so no syncprobe folder can be
    // made inside it.
    chmod(locked.c_str(), 0555);
    // Root writes into any folder: the program runs as nobody there.
    std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    // When the program cannot even print its version as that user, the mode is restored first so
    // later runs can remove the folder.
    if (!as.empty() && run({"--version"}, 0, as).code != 0) {
        chmod(locked.c_str(), 0755);
        GTEST_SKIP() << "nobody cannot run the program or read the pack here (a folder above the "
                        "build is closed to others): the read-only cache folder is not tried";
    }
    run_result without = run({"--json", pack}, 0, "XDG_CACHE_HOME=" + quote(locked) + " " + as);
    // The mode is restored before the checks, so a failing expectation never leaves a folder the
    // next fresh() cannot clear.
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(without.code, 0);
    EXPECT_EQ(without.err, "syncprobe: cannot use the cache " + locked +
                               "/syncprobe/measurements.sqlite (cannot make its folder: Permission "
                               "denied); measuring without it\n");
    EXPECT_EQ(without.out, fresh_run.out);
    // The run wrote nothing into the read-only folder.
    EXPECT_TRUE(fs::is_empty(locked));
}

TEST(CacheProgram, TwoRunsAtOnceShareTheCache)
{
    std::string dir = fresh("two");
    std::string pack = make_pack(dir), cache = dir + "/measurements.sqlite";
    make_song(pack + "/d", "-0.490");
    make_song(pack + "/e", "-0.460");
    // The child process and this one run the same command on the same cache at the same time. The
    // child reports only through its exit status, and _exit skips the test framework's exit work
    // in the forked copy.
    pid_t pid = fork();
    if (pid == 0) {
        run_result r = run({"--json", "-j", "2", "--cache", cache, pack});
        _exit(r.code == 0 && r.err.empty() ? 0 : 1);
    }
    run_result mine = run({"--json", "-j", "2", "--cache", cache, pack});
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(mine.code, 0);
    EXPECT_EQ(mine.err, "");
    run_result after = run({"--json", "--cache", cache, pack});
    // Between them, the two runs kept all five songs.
    EXPECT_EQ(cached(after.out), std::vector<bool>(5, true));
    // Both sides are normalised, because this process's run may have found songs the child had
    // already kept.
    EXPECT_EQ(as_if_fresh(after.out), as_if_fresh(mine.out));
}

} // namespace
