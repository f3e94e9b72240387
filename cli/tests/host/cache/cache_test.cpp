// The cache's file as real use treats it: reopened by later runs, written
// by two runs at once, left behind by a run killed mid-write, replaced by
// something else, in a folder that cannot be written, and kept within its
// bound.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <sqlite3.h>

#include "cache/cache.h"
#include "cache/key.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

// Kept entries carry this version; a cache opened under another version finds none of them.
const char VERSION[] = "syncprobe test";

std::string fresh_folder(const std::string &name)
{
    // The process id in the name keeps two test processes apart. Clearing first means nothing from
    // an earlier run is counted.
    std::string dir = scratch_path("cache/" + name + "." + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// What the cache said, line by line.
struct heard {
    std::vector<std::string> lines;
    // The callback captures `this`, so the heard must outlive every cache given it.
    std::function<void(const std::string &)> say()
    {
        return [this](const std::string &t) { lines.push_back(t); };
    }
};

// Each n gives other music bytes and a different third beat (1.5 + n), so keys differ in more than
// one part. `holds` relies on the default settings "s".
measurement_key key_for(int n, const std::string &settings = "s")
{
    measurement_key k;
    k.music = key_of_music("music " + std::to_string(n));
    k.beats = hash_of_beats({0.5, 1.0, 1.5 + n}, timing());
    k.settings = settings;
    return k;
}

measurement_result result_for(int n, size_t raster_bytes = 0)
{
    measurement_result m;
    m.measured = true;
    // The second number is 23.6 + n, which `holds` compares exactly. Both sides compute the same
    // expression, and the record keeps numbers bit for bit.
    m.choices.push_back({-0.3 - n / 1000.0, 23.6 + n, 0.99, -0.1, 0.1});
    m.map_range = 60;
    // Noise, which does not deflate: the entry keeps about this many bytes.
    uint32_t seed = 7 + static_cast<uint32_t>(n);
    // A linear congruential step, seeded by n, with the top byte of each step kept. Entries are
    // repeatable from run to run and about `raster_bytes` large once kept.
    for (size_t i = 0; i < raster_bytes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        m.map_raster += static_cast<char>(seed >> 24);
    }
    return m;
}

// Only the bound test lowers `limit`; everything else uses the cache's default bound.
std::unique_ptr<measurement_cache> open_at(const std::string &path, heard &h,
                                           unsigned long long limit = measurement_cache::DEFAULT_LIMIT_BYTES)
{
    return measurement_cache::open(path, VERSION, h.say(), limit);
}

// Whether entry `n` is found whole, with its own numbers.
bool holds(measurement_cache &c, int n)
{
    measurement_result m;
    return c.find(key_for(n), m) && m.choices.size() == 1 &&
           m.choices[0].library_shift_ms == 23.6 + n;
}

TEST(Cache, KeptMeasurementsAreFoundByLaterRunsUnderTheirWholeKeyOnly)
{
    // The "sub" folder does not exist yet, so `open` must make it.
    std::string path = fresh_folder("keys") + "/sub/measurements.sqlite";
    heard h;
    {
        auto c = open_at(path, h);
        ASSERT_TRUE(c) << "made with its folder";
        c->keep(key_for(1), result_for(1));
        // The duration is kept under the music key alone, apart from any measurement.
        c->keep_duration(key_for(1).music, 20.25);
    }
    auto c = open_at(path, h);
    ASSERT_TRUE(c);
    EXPECT_TRUE(holds(*c, 1));
    double seconds = 0;
    EXPECT_TRUE(c->find_duration(key_for(1).music, seconds));
    EXPECT_EQ(seconds, 20.25);

    // Each part of the key alone makes another measurement.
    measurement_key other_bytes = key_for(1), other_size = key_for(1), other_beats = key_for(1),
                    other_settings = key_for(1);
    other_bytes.music = key_of_music("music 2");
    // Copying the size makes the hash the only difference.
    other_bytes.music.size = key_for(1).music.size; // same size, other bytes
    other_size.music.size += 1;
    timing t;
    // key_for(1) already has the beats {0.5, 1.0, 2.5} with a default timing. Only this BPM change
    // makes `other_beats` differ.
    t.bpms.push_back({0, 120.001});
    other_beats.beats = hash_of_beats({0.5, 1.0, 2.5}, t);
    other_settings.settings = "max_spread_ms=20";
    for (const measurement_key &k : {other_bytes, other_size, other_beats, other_settings}) {
        measurement_result m;
        EXPECT_FALSE(c->find(k, m));
        EXPECT_TRUE(m.choices.empty());
    }
    EXPECT_FALSE(c->find_duration(other_bytes.music, seconds));
    // Another program's version takes nothing of this one's.
    heard h2;
    // Another version of the program is not a foreign file: it opens without a word and finds
    // nothing.
    auto older = measurement_cache::open(path, "syncprobe older", h2.say());
    ASSERT_TRUE(older);
    measurement_result m;
    EXPECT_FALSE(older->find(key_for(1), m));
    EXPECT_TRUE(h.lines.empty());
    EXPECT_TRUE(h2.lines.empty());
}

TEST(Cache, TheBeatsHashSeesEveryPartOfTheTiming)
{
    timing t;
    t.offset = -0.48;
    t.bpms.push_back({0, 120});
    std::vector<double> beats = {0.48, 0.98, 1.48};
    std::string base = hash_of_beats(beats, t);
    EXPECT_EQ(hash_of_beats(beats, t), base);
    std::vector<timing> changed(5, t);
    // A change of 1e-7 s must change the hash, so timing must not be hashed through rounded text.
    changed[0].offset = -0.4800001;
    changed[1].bpms[0].value = 120.0001;
    changed[2].stops.push_back({8, 0.5});
    changed[3].delays.push_back({8, 0.5});
    changed[4].warps.push_back({8, 1});
    for (const timing &c : changed)
        EXPECT_NE(hash_of_beats(beats, c), base);
    std::vector<double> moved = beats;
    moved[2] = 1.4800001;
    EXPECT_NE(hash_of_beats(moved, t), base);
    EXPECT_NE(hash_of_beats({0.48, 0.98}, t), base);
}

TEST(Cache, AMixIsKnownByEveryStemsNameBytesAndWhyLeftOut)
{
    const std::vector<std::string> names{"song.ogg", "drums.ogg", "vocals.opus"};
    const std::vector<std::string> bytes{"OggS song", "OggS drums", ""};
    const std::vector<std::string> why{"", "", "Opus, which syncprobe does not decode"};
    music_key base = key_of_stems(names, bytes, why);
    EXPECT_EQ(key_of_stems(names, bytes, why).hash, base.hash);
    // The size is the sum of the stems' byte counts: 9 ("OggS song") + 10 ("OggS drums") + 0 = 19.
    EXPECT_EQ(base.size, 19u);
    std::vector<std::vector<std::string>> other_names(2, names), other_bytes(2, bytes);
    other_names[0][1] = "guitar.ogg";
    // The same names in another order give another key, so stem order counts.
    other_names[1] = {"drums.ogg", "song.ogg", "vocals.opus"};
    other_bytes[0][1] = "OggS drumz";
    other_bytes[1] = {"OggS song", "OggS drums", "x"};
    for (const auto &n : other_names)
        EXPECT_NE(key_of_stems(n, bytes, why).hash, base.hash);
    for (const auto &b : other_bytes)
        EXPECT_NE(key_of_stems(names, b, why).hash, base.hash);
    // Only the reasons differ here, yet the key changes.
    EXPECT_NE(key_of_stems(names, bytes, {"", "cannot read the music file", "Opus"}).hash, base.hash);
    // Never one file's key, whatever its bytes.
    EXPECT_NE(key_of_music("OggS songOggS drums").hash, base.hash);
}

TEST(Cache, AFileThatIsNoCacheIsMadeAgainWithAWord)
{
    const struct {
        const char *what;
        std::function<void(const std::string &)> make;
        const char *reason;
    } cases[] = {
        {"text", [](const std::string &p) { write_bytes(p, std::string(5000, 'x')); },
         "file is not a database"},
        {"a database cut short",
         [](const std::string &p) {
             {
                 heard h;
                 auto c = open_at(p, h);
                 for (int i = 0; i < 50; ++i)
                     c->keep(key_for(i), result_for(i, 3000));
             }
             std::string bytes = read_bytes(p);
             // Truncating to a third and removing the journal files leaves nothing SQLite could
             // rebuild the database from.
             bytes[0] ^= 0x55; // its header no longer an SQLite one
             write_bytes(p, bytes.substr(0, bytes.size() / 3));
             fs::remove(p + "-wal");
             fs::remove(p + "-shm");
         },
         "file is not a database"},
        {"another program's database",
         [](const std::string &p) {
             sqlite3 *db = nullptr;
             sqlite3_open(p.c_str(), &db);
             // A valid SQLite file, but with none of the cache's tables, so the reason differs
             // from the text cases.
             sqlite3_exec(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine')", nullptr,
                          nullptr, nullptr);
             sqlite3_close(db);
         },
         "another program's database"},
    };
    for (const auto &c : cases) {
        std::string path = fresh_folder("foreign") + "/measurements.sqlite";
        c.make(path);
        heard h;
        auto cache = open_at(path, h);
        ASSERT_TRUE(cache) << c.what;
        // Exactly one line per case, naming the path and the reason.
        ASSERT_EQ(h.lines.size(), 1u) << c.what;
        EXPECT_EQ(h.lines[0], "the cache " + path + " was not a cache of syncprobe (" + c.reason +
                                  "): made a new one")
            << c.what;
        cache->keep(key_for(7), result_for(7));
        EXPECT_TRUE(holds(*cache, 7)) << c.what;
        // The new cache starts empty; nothing of the replaced file is carried over.
        EXPECT_FALSE(holds(*cache, 1)) << c.what;
    }
}

TEST(Cache, AFileFoundDamagedDuringARunIsSaidOnceAndMadeAgainByTheNext)
{
    std::string path = fresh_folder("damaged") + "/measurements.sqlite";
    {
        heard h;
        auto c = open_at(path, h);
        for (int i = 0; i < 200; ++i)
            c->keep(key_for(i), result_for(i, 3000));
    }
    // The header and the first pages (the schema) stay; the rest is noise.
    std::string bytes = read_bytes(path);
    // More than 64 KiB ensures pages beyond the first 16384 bytes exist to be overwritten.
    ASSERT_GT(bytes.size(), 65536u);
    for (size_t i = 16384; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7919 % 251);
    write_bytes(path, bytes);
    {
        heard h;
        auto c = open_at(path, h);
        ASSERT_TRUE(c);
        // `found` only appears in the failure message; how many entries survive damage is not
        // checked.
        int found = 0;
        for (int i = 0; i < 200; ++i)
            found += holds(*c, i);
        c->keep(key_for(500), result_for(500));
        // The cache is closed before the lines are counted, so anything said on closing is
        // included too.
        c.reset();
        // One line in all, however many reads and writes meet the damage.
        ASSERT_EQ(h.lines.size(), 1u) << found << " found";
        EXPECT_EQ(h.lines[0].rfind("the cache " + path + " is damaged (", 0), 0u) << h.lines[0];
        EXPECT_NE(h.lines[0].find("): going on without it; the next run makes a new one"),
                  std::string::npos)
            << h.lines[0];
    }
    heard h;
    auto c = open_at(path, h);
    ASSERT_TRUE(c);
    // The next run says nothing and finds none of the old entries, so the file was replaced
    // silently.
    EXPECT_TRUE(h.lines.empty());
    EXPECT_FALSE(holds(*c, 0));
    c->keep(key_for(1), result_for(1));
    EXPECT_TRUE(holds(*c, 1));
}

// Runs `child` in a process of its own and returns its exit status.
int in_child(const std::function<int()> &child)
{
    // The child leaves by `_exit`, which skips atexit handlers and stdio flushing, so gtest does
    // not finish the test twice.
    pid_t pid = fork();
    if (pid == 0)
        _exit(child());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports -1, which no check in the child returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Cache, AFolderThatCannotBeWrittenLeavesTheRunWithoutACacheSaidOnce)
{
    std::string dir = fresh_folder("read-only");
    // Read and search, but no write, for anyone but root.
    chmod(dir.c_str(), 0555);
    // Root writes into any folder: the check runs as nobody there.
    int status = in_child([&]() {
        // Return 3 separates "could not drop root" from a failure of the cache itself.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return 3;
        // Both the file in the folder and one in a subfolder that would have to be created.
        for (const std::string &path : {dir + "/measurements.sqlite", dir + "/deeper/measurements.sqlite"}) {
            heard h;
            auto c = open_at(path, h);
            if (c || h.lines.size() != 1)
                return 1;
            std::string start = "cannot use the cache " + path + " (";
            std::string end = "); measuring without it";
            const std::string &l = h.lines[0];
            // The line must start and end with fixed words and carry the system's own reason.
            if (l.compare(0, start.size(), start) != 0 || l.size() < end.size() ||
                l.compare(l.size() - end.size(), end.size(), end) != 0 ||
                l.find("Permission denied") == std::string::npos)
                return 2;
        }
        return 0;
    });
    // The old mode is restored so that fs::is_empty, and later runs' cleanup, can read and remove
    // the folder.
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(status, 0) << "1: opened or not said once; 2: not the words; 3: cannot become nobody";
    // Not even the "deeper" folder may be left behind.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(Cache, TwoRunsWritingAtOnceBothKeepEverything)
{
    std::string path = fresh_folder("two-writers") + "/measurements.sqlite";
    const int each = 300;
    std::vector<pid_t> pids;
    // Writer w keeps keys w*300 to w*300+299, so together the two writers cover 0 to 599 with no
    // overlap.
    for (int w = 0; w < 2; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            heard h;
            std::function<void(const std::string &)> say = h.say();
            // Each line is also printed with the writer's number, so a failing child explains
            // itself in the test log.
            auto c = measurement_cache::open(path, VERSION, [&](const std::string &t) {
                std::fprintf(stderr, "writer %d: %s\n", w, t.c_str());
                say(t);
            });
            if (!c)
                _exit(1);
            for (int i = 0; i < each; ++i) {
                c->keep(key_for(w * each + i), result_for(w * each + i, 2000));
                measurement_result m;
                // Reads back one of its own earlier entries while the other process writes; at i =
                // 9 this is key w*300 + 4.
                if (!c->find(key_for(w * each + i / 2), m))
                    _exit(2);
            }
            c.reset();
            // Exit status 3 if the cache said anything, even though every entry was found.
            _exit(h.lines.empty() ? 0 : 3);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << " (1: not opened, 2: an entry lost, 3: a problem said)";
    }
    heard h;
    auto c = open_at(path, h);
    ASSERT_TRUE(c);
    // A fresh open must see all 600 entries from both processes.
    for (int i = 0; i < 2 * each; ++i)
        EXPECT_TRUE(holds(*c, i)) << i;
    EXPECT_TRUE(h.lines.empty());
}

TEST(Cache, ARunKilledWhileWritingLeavesACacheThatReadsWhole)
{
    std::string path = fresh_folder("killed") + "/measurements.sqlite";
    {
        heard h;
        auto c = open_at(path, h);
        c->keep(key_for(0), result_for(0));
    }
    // A writer killed at once, mid-transaction, and one killed at some
    // moment of writing many entries.
    pid_t pid = fork();
    if (pid == 0) {
        sqlite3 *db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // BEGIN IMMEDIATE takes the write lock; the delete and update are never committed, so the
        // next open must roll them back.
        sqlite3_exec(db, "BEGIN IMMEDIATE; DELETE FROM measurements; UPDATE music SET duration = 0",
                     nullptr, nullptr, nullptr);
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    pid = fork();
    if (pid == 0) {
        heard h;
        auto c = open_at(path, h);
        // Writes until killed; each keep adds about 5000 bytes of noise.
        for (int i = 1;; ++i)
            c->keep(key_for(i), result_for(i, 5000));
    }
    usleep(300 * 1000);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(fs::exists(path + "-wal")) << "the killed writer left its journal";

    heard h;
    auto c = open_at(path, h);
    ASSERT_TRUE(c);
    EXPECT_TRUE(h.lines.empty());
    EXPECT_TRUE(holds(*c, 0)) << "what the first killed writer deleted is back";
    int found = 0;
    // Keys were kept in order, so the first one missing ends what the killed writer committed. The
    // cap only bounds the loop.
    for (int i = 1; i < 100000; ++i) {
        measurement_result m;
        if (!c->find(key_for(i), m))
            break;
        EXPECT_TRUE(holds(*c, i)) << i;
        ++found;
    }
    EXPECT_GT(found, 0) << "the second writer wrote for 0.3 s";
    // The cache recovered from the kill still takes new entries.
    c->keep(key_for(-1), result_for(-1));
    EXPECT_TRUE(holds(*c, -1));
}

TEST(Cache, BeyondItsBoundTheEntriesUsedLongestAgoAreDropped)
{
    std::string path = fresh_folder("bound") + "/measurements.sqlite";
    // The noise does not deflate, so each entry is about 10000 bytes.
    const size_t entry = 10000;
    {
        heard h;
        // A bound of 55000 bytes holds five entries of about 10000; a sixth would exceed it.
        auto c = open_at(path, h, 5 * entry + entry / 2);
        for (int i = 0; i < 12; ++i)
            c->keep(key_for(i), result_for(i, entry));
        // Still all there until the run ends.
        EXPECT_TRUE(holds(*c, 0));
    }
    heard h;
    auto c = open_at(path, h);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(holds(*c, i), i >= 7) << i;
    EXPECT_TRUE(h.lines.empty());
}

} // namespace
