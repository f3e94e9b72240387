// The program on a guitar song folder (Clone Hero, YARG): found by what it
// holds, measured on its stems played together, and fixed in song.ini's
// delay alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "listen/encoders.h"
#include "run_program.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

const int RATE = 44100;

// `seconds` of silence with a drum hit (a burst of noise dying away in
// 40 ms) every `every` seconds from `first`.
stereo_pcm hits(double first, double every, double seconds, uint32_t seed)
{
    stereo_pcm pcm;
    pcm.rate = RATE;
    pcm.samples.assign(static_cast<size_t>(seconds * RATE) * 2, 0);
    for (double t = first; t < seconds; t += every) {
        size_t at = static_cast<size_t>(std::lround(t * RATE));
        for (size_t i = 0; i < 1800 && at + i < pcm.samples.size() / 2; ++i) {
            seed = seed * 1664525u + 1013904223u;
            double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            auto v = static_cast<int16_t>(24000 * noise * std::exp(-static_cast<double>(i) / 250.0));
            pcm.samples[2 * (at + i)] = pcm.samples[2 * (at + i) + 1] = v;
        }
    }
    return pcm;
}

} // namespace

TEST(GuitarProgram, AStemSongIsMeasuredOnItsMixAndItsDelayFixed)
{
    if (!listen_format_built(listen_format::ogg))
        GTEST_SKIP() << "this build has no Ogg Vorbis encoder to make the stems";
    std::string dir = scratch_path("program/guitar/Band - Clicks");
    fs::remove_all(scratch_path("program/guitar"));
    fs::create_directories(dir);
    // 120 BPM from 0.5 s: the song stem has the even beats for 12 s, the
    // drums the odd ones for 20 s; only together are they every beat.
    std::string song, drums, why;
    ASSERT_TRUE(encode_listening(listen_format::ogg, hits(0.5, 1.0, 12, 7), song, why)) << why;
    ASSERT_TRUE(encode_listening(listen_format::ogg, hits(1.0, 1.0, 20, 11), drums, why)) << why;
    write_bytes(dir + "/song.ogg", song);
    write_bytes(dir + "/drums.ogg", drums);
    // An Opus stem: its header alone, which the library does not decode.
    write_bytes(dir + "/vocals.opus", std::string("OggS") + std::string(24, '\0') + "OpusHead" +
                                          std::string(11, '\0'));
    const std::string chart = "[Song]\r\n{\r\n  Name = \"Clicks\"\r\n  Offset = 0\r\n  Resolution = 192\r\n}\r\n"
                              "[SyncTrack]\r\n{\r\n  0 = TS 4\r\n  0 = B 120000\r\n}\r\n"
                              "[ExpertSingle]\r\n{\r\n  0 = N 0 0\r\n  7296 = N 1 0\r\n}\r\n";
    write_bytes(dir + "/notes.chart", chart);
    // The notes are heard 20 ms early: at 480 ms for drums at 500.
    const std::string ini = "[song]\r\nname = Clicks\r\nartist = Band\r\ndelay = 480\r\ncharter = me\r\n";
    write_bytes(dir + "/song.ini", ini);

    // The pack scan finds the song by its folder.
    run_result r = run({scratch_path("program/guitar"), "--json", "--apply"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    nlohmann::json doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["songs"].size(), 1u);
    const nlohmann::json &t = doc["songs"][0]["timings"][0];
    EXPECT_EQ(t["charts"], nlohmann::json::array({"notes.chart"}));
    EXPECT_EQ(t["stems"].size(), 3u); // found; the note says which were mixed
    EXPECT_EQ(t["music_note"],
              "the song's 2 stems, played together as the game plays them: song.ogg, drums.ogg; "
              "left out of the mix: vocals.opus: Opus, which syncprobe does not decode");
    EXPECT_NEAR(t["duration_s"].get<double>(), 20, 0.05); // the drums' length: the mix was measured
    std::string delay = t["choices"][0]["offset_text"];
    EXPECT_NEAR(std::stod(delay), 500, 3) << delay; // the hits, heard a little early
    EXPECT_EQ(delay, std::to_string(std::lround(std::stod(delay)))); // whole ms, as written
    EXPECT_EQ(t["apply"]["state"], "applied");
    EXPECT_EQ(t["apply"]["note"], "song.ini delay 480 -> " + delay);
    // Only the number in song.ini changed; the notes are left as they were.
    std::string want = ini;
    want.replace(want.find("480"), 3, delay);
    EXPECT_EQ(read_bytes(dir + "/song.ini"), want);
    EXPECT_EQ(read_bytes(dir + "/song.ini.bak"), ini);
    EXPECT_EQ(read_bytes(dir + "/notes.chart"), chart);

    // In the game's words, and a second run writes nothing.
    run_result look = run({dir + "/song.ini", "-q"});
    EXPECT_EQ(look.code, 0) << look.err;
    EXPECT_NE(look.out.find("song.ini delay is " + delay + " ms"), std::string::npos) << look.out;
    run_result again = run({dir, "--apply", "--no-backup", "--json"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(nlohmann::json::parse(again.out)["songs"][0]["timings"][0]["apply"]["state"],
              "unchanged");
    EXPECT_EQ(read_bytes(dir + "/song.ini"), want);
}

TEST(GuitarProgram, ASongIniWithoutDelayGetsOneAndADryRunWritesNothing)
{
    if (!listen_format_built(listen_format::ogg))
        GTEST_SKIP() << "this build has no Ogg Vorbis encoder to make the stems";
    std::string dir = scratch_path("program/guitar-nodelay/Song");
    fs::remove_all(scratch_path("program/guitar-nodelay"));
    fs::create_directories(dir);
    std::string guitar, why;
    ASSERT_TRUE(encode_listening(listen_format::ogg, hits(0.5, 0.5, 16, 3), guitar, why)) << why;
    write_bytes(dir + "/guitar.ogg", guitar);
    // The chart's Offset of 0.49 s moves the notes as the delay does: they
    // are heard 10 ms before the hits.
    write_bytes(dir + "/notes.chart", "[Song]\n{\n  Resolution = 480\n  Offset = 0.49\n}\n"
                                      "[SyncTrack]\n{\n  0 = B 120000\n}\n");
    const std::string ini = "[Song]\nname = Solo\n";
    write_bytes(dir + "/song.ini", ini);
    run_result dry = run({dir + "/song.ini", "--apply", "--dry-run", "--json"});
    ASSERT_EQ(dry.code, 0) << dry.err;
    const nlohmann::json t = nlohmann::json::parse(dry.out)["songs"][0]["timings"][0];
    std::string delay = t["choices"][0]["offset_text"];
    EXPECT_NEAR(std::stod(delay), 10, 3) << delay; // 0.49 s Offset + 10 ms = the hits at 0.5 s
    EXPECT_EQ(t["apply"]["state"], "would_apply");
    EXPECT_EQ(read_bytes(dir + "/song.ini"), ini);
    run_result r = run({dir + "/song.ini", "--apply", "--no-backup"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(read_bytes(dir + "/song.ini"), "[Song]\ndelay = " + delay + "\nname = Solo\n");
    EXPECT_FALSE(fs::exists(dir + "/song.ini.bak"));
}

TEST(GuitarProgram, ASongIniThatCannotBeReplacedSafelyIsRefusedAndLeftAsItWas)
{
    if (!listen_format_built(listen_format::ogg))
        GTEST_SKIP() << "this build has no Ogg Vorbis encoder to make the stems";
    std::string root = scratch_path("program/guitar-refused");
    fs::remove_all(root);
    const std::string ini = "[song]\nname = Refused\ndelay = 470\n";
    const struct {
        const char *name;
        const char *why;
    } cases[] = {
        {"read-only", "it is read-only (mode 0444); --force writes it anyway"},
        {"linked", "it has 2 hard links, and replacing it would leave the other names with the old text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = root + "/" + c.name;
        fs::create_directories(dir);
        std::string song, why;
        ASSERT_TRUE(encode_listening(listen_format::ogg, hits(0.5, 0.5, 20, 5), song, why)) << why;
        write_bytes(dir + "/song.ogg", song);
        write_bytes(dir + "/notes.chart", "[Song]\n{\n  Resolution = 192\n}\n[SyncTrack]\n{\n  0 = B 120000\n}\n");
        write_bytes(dir + "/song.ini", ini);
        if (std::string(c.name) == "read-only")
            chmod((dir + "/song.ini").c_str(), 0444);
        else
            ASSERT_EQ(link((dir + "/song.ini").c_str(), (dir + "/other.ini").c_str()), 0);
        run_result r = run({dir + "/song.ini", "--apply", "-q"});
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("--apply: not written: cannot write " + dir + "/song.ini: " + c.why),
                  std::string::npos) << r.out;
        EXPECT_EQ(read_bytes(dir + "/song.ini"), ini);
        EXPECT_FALSE(fs::exists(dir + "/song.ini.bak"));
    }
}

TEST(GuitarProgram, AStemSongMeasuredBeforeComesFromTheCacheAsItWas)
{
    if (!listen_format_built(listen_format::ogg))
        GTEST_SKIP() << "this build has no Ogg Vorbis encoder to make the stems";
    std::string root = scratch_path("program/guitar-cache");
    fs::remove_all(root);
    std::string dir = root + "/Band - Clicks", cache = root + "/measurements.sqlite";
    fs::create_directories(dir);
    std::string song, drums, other, why;
    ASSERT_TRUE(encode_listening(listen_format::ogg, hits(0.5, 1.0, 12, 7), song, why)) << why;
    ASSERT_TRUE(encode_listening(listen_format::ogg, hits(1.0, 1.0, 20, 11), drums, why)) << why;
    ASSERT_TRUE(encode_listening(listen_format::ogg, hits(1.0, 1.0, 20, 13), other, why)) << why;
    write_bytes(dir + "/song.ogg", song);
    write_bytes(dir + "/drums.ogg", drums);
    write_bytes(dir + "/notes.chart", "[Song]\n{\n  Resolution = 192\n}\n[SyncTrack]\n{\n  0 = B 120000\n}\n");
    write_bytes(dir + "/song.ini", "[song]\nname = Clicks\ndelay = 480\n");

    auto timing = [](const run_result &r) {
        return nlohmann::json::parse(r.out)["songs"][0]["timings"][0];
    };
    run_result first = run({dir + "/song.ini", "--json", "--cache", cache});
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_FALSE(timing(first)["cached"].get<bool>());
    EXPECT_EQ(timing(first)["music_note"],
              "the song's 2 stems, played together as the game plays them: song.ogg, drums.ogg");

    // Found by the stems' own bytes: the same answer, note and lengths.
    run_result again = run({dir + "/song.ini", "--json", "--cache", cache});
    ASSERT_EQ(again.code, 0) << again.err;
    nlohmann::json cached = timing(again);
    EXPECT_TRUE(cached["cached"].get<bool>());
    cached["cached"] = false;
    EXPECT_EQ(cached, timing(first));

    // Another stem is another mix, measured afresh.
    write_bytes(dir + "/drums.ogg", other);
    run_result changed = run({dir + "/song.ini", "--json", "--cache", cache});
    ASSERT_EQ(changed.code, 0) << changed.err;
    EXPECT_FALSE(timing(changed)["cached"].get<bool>());
}
