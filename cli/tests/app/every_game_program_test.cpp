// One song with a tempo change, charted for every game the program reads,
// each chart's beat 0 20 ms early: one run over the pack finds the five,
// puts each one's beats on the attacks in its own number, and --apply
// writes exactly that number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "listen/encoders.h"
#include "run_program.h"
#include "scratch.h"
#include "songs.h"

namespace fs = std::filesystem;

namespace {

// 120 BPM from 0.5 s for 16 beats, then 150 BPM from beat 16 (8.5 s).
std::vector<double> attack_times()
{
    std::vector<double> t;
    for (int k = 0; k < 16; ++k)
        t.push_back(0.5 + 0.5 * k);
    for (double s = 8.5; s < 20; s += 0.4)
        t.push_back(s);
    return t;
}

struct game_chart {
    const char *format; // as --json names it
    std::string file;   // in its own folder of the pack
    std::string text;   // beat 0 at 480 ms
};

std::vector<game_chart> charts()
{
    return {
        {"sm", "sm/song.sm", "#TITLE:Step;\n#MUSIC:song.wav;\n#OFFSET:-0.480;\n#BPMS:0=120,16=150;\n"},
        {"osu", "osu/Clicks [Hard].osu",
         "osu file format v14\r\n\r\n[General]\r\nAudioFilename: song.wav\r\n\r\n[Metadata]\r\n"
         "Title:Clicks\r\nVersion:Hard\r\n\r\n[TimingPoints]\r\n480,500,4,2,0,100,1,0\r\n"
         "8480,400,4,2,0,100,1,0\r\n\r\n[HitObjects]\r\n256,192,480,1,0,0:0:0:0:\r\n"
         "256,192,19280,1,0,0:0:0:0:\r\n"},
        {"quaver", "quaver/hard.qua",
         "AudioFile: song.wav\r\nTitle: Clicks\r\nDifficultyName: Hard\r\nTimingPoints:\r\n"
         "- StartTime: 480\r\n  Bpm: 120\r\n- StartTime: 8480\r\n  Bpm: 150\r\nHitObjects:\r\n"
         "- StartTime: 480\r\n  Lane: 1\r\n- StartTime: 19280\r\n  Lane: 2\r\n"},
        // #BPM in quarter beats; the change at beat 16 is UltraStar's beat 64.
        {"ultrastar", "ultrastar/Clicks.txt",
         "#TITLE:Clicks\n#ARTIST:syncprobe\n#MP3:song.wav\n#BPM:120\n#GAP:480\nB 64 150\n: 0 4 5 la\n"
         ": 170 4 5 la\nE\n"},
        {"guitar", "guitar/notes.chart",
         "[Song]\r\n{\r\n  Name = \"Clicks\"\r\n  Offset = 0\r\n  Resolution = 192\r\n}\r\n"
         "[SyncTrack]\r\n{\r\n  0 = TS 4\r\n  0 = B 120000\r\n  3072 = B 150000\r\n}\r\n"},
    };
}

} // namespace

TEST(EveryGameProgram, APackOfEveryGameIsPutOnTheAttacksInEachGamesNumbers)
{
    if (!listen_format_built(listen_format::ogg))
        GTEST_SKIP() << "this build has no Ogg Vorbis encoder to make the guitar song's stem";
    std::string pack = scratch_path("program/every-game/Pack");
    fs::remove_all(fs::path(pack).parent_path());
    std::vector<float> song = clicks_at(attack_times(), 20);
    for (const game_chart &c : charts()) {
        fs::path file = fs::path(pack) / c.file;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << c.text;
        if (std::string(c.format) != "guitar")
            write_wav((file.parent_path() / "song.wav").string(), song);
    }
    // The guitar song: its stem is an Ogg (a WAV is no stem), its delay 480.
    stereo_pcm pcm;
    pcm.rate = 44100;
    for (float v : song)
        for (int ch = 0; ch < 2; ++ch)
            pcm.samples.push_back(static_cast<int16_t>(std::lround(v * 32767)));
    std::string ogg, why;
    ASSERT_TRUE(encode_listening(listen_format::ogg, pcm, ogg, why)) << why;
    write_bytes(pack + "/guitar/song.ogg", ogg);
    std::ofstream(pack + "/guitar/song.ini") << "[song]\r\nname = Clicks\r\ndelay = 480\r\n";

    run_result r = run({pack, "--json", "--apply", "--no-backup"});
    ASSERT_EQ(r.code, 0) << r.err;
    nlohmann::json doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["songs"].size(), charts().size()) << r.out;
    EXPECT_EQ(doc["summary"]["measured"], charts().size());
    // Where the attacks are, as the measurement hears them: the simfile's
    // answer (the clicks' noise is heard a little before it starts).
    double attack_ms = 0;
    for (const nlohmann::json &s : doc["songs"])
        if (s["timings"][0]["format"] == "sm")
            attack_ms = -1000 * s["timings"][0]["choices"][0]["offset"].get<double>();
    EXPECT_NEAR(attack_ms, 500, 3);
    std::vector<std::string> seen;
    for (const nlohmann::json &s : doc["songs"]) {
        const nlohmann::json &t = s["timings"][0];
        std::string format = t["format"];
        SCOPED_TRACE(format);
        seen.push_back(format);
        EXPECT_NEAR(-1000 * t["choices"][0]["offset"].get<double>(), attack_ms, 0.5);
        EXPECT_EQ(t["apply"]["state"], "applied");
        // The tempo change is where the chart has it: nothing drifts or jumps.
        EXPECT_LT(t["choices"][0]["spread_high_ms"].get<double>() -
                      t["choices"][0]["spread_low_ms"].get<double>(),
                  3);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"guitar", "osu", "quaver", "sm", "ultrastar"}));

    // What was written is the number suggested, in the file's own unit and
    // sign: the run after reads it back with beat 0 on the attacks, in sync.
    run_result again = run({pack, "--json"});
    ASSERT_EQ(again.code, 0) << again.err;
    nlohmann::json after = nlohmann::json::parse(again.out);
    for (size_t i = 0; i < after["songs"].size(); ++i) {
        const nlohmann::json &was = doc["songs"][i]["timings"][0], &now = after["songs"][i]["timings"][0];
        SCOPED_TRACE(now["format"].get<std::string>());
        EXPECT_EQ(now["offset_text"], was["choices"][0]["offset_text"]);
        EXPECT_NEAR(-1000 * now["current_offset"].get<double>(), attack_ms, 1.5);
        EXPECT_EQ(now["needs_change"], false);
    }
}
