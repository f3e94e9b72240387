// Songs with a tempo change, charted for every game the program reads, each
// chart's beat 0 20 ms early: one run over the pack finds them all,
// puts each one's beats on the attacks in its own number, and --apply
// writes exactly that number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// A song whose tempo changes once: clicks at `bpm` from `first_s`, and at
// `then_bpm` from beat `change`; every chart of it puts beat 0 20 ms early.
struct tempo_step {
    const char *name;
    double bpm, then_bpm;
    int change;
    double first_s;

    double change_s() const { return first_s + change * 60 / bpm; }
    std::vector<double> attack_times() const
    {
        std::vector<double> t;
        for (int k = 0; k < change; ++k)
            t.push_back(first_s + k * 60 / bpm);
        for (double s = change_s(); s < 20; s += 60 / then_bpm)
            t.push_back(s);
        return t;
    }
    long beat0_ms() const { return std::lround(first_s * 1000) - 20; }
};

std::string num(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

struct game_chart {
    const char *format; // as --json names it
    std::string file;   // in its own folder of the song
    std::string text;
};

std::vector<game_chart> charts(const tempo_step &t)
{
    std::string b0 = std::to_string(t.beat0_ms()), bpm = num(t.bpm), then = num(t.then_bpm);
    std::string second = num(t.beat0_ms() + t.change * 60000 / t.bpm); // ms, the second tempo's start
    std::string last = num(t.beat0_ms() + 18000.0);
    return {
        {"sm", "sm/song.sm",
         "#TITLE:Step;\n#MUSIC:song.wav;\n#OFFSET:-" + num(t.beat0_ms() / 1000.0) + ";\n#BPMS:0=" + bpm +
             "," + std::to_string(t.change) + "=" + then + ";\n"},
        {"osu", "osu/Clicks [Hard].osu",
         "osu file format v14\r\n\r\n[General]\r\nAudioFilename: song.wav\r\n\r\n[Metadata]\r\n"
         "Title:Clicks\r\nVersion:Hard\r\n\r\n[TimingPoints]\r\n" +
             b0 + "," + num(60000 / t.bpm) + ",4,2,0,100,1,0\r\n" + second + "," + num(60000 / t.then_bpm) +
             ",4,2,0,100,1,0\r\n\r\n[HitObjects]\r\n256,192," + b0 + ",1,0,0:0:0:0:\r\n256,192," + last +
             ",1,0,0:0:0:0:\r\n"},
        {"quaver", "quaver/hard.qua",
         "AudioFile: song.wav\r\nTitle: Clicks\r\nDifficultyName: Hard\r\nTimingPoints:\r\n- StartTime: " +
             b0 + "\r\n  Bpm: " + bpm + "\r\n- StartTime: " + second + "\r\n  Bpm: " + then +
             "\r\nHitObjects:\r\n- StartTime: " + b0 + "\r\n  Lane: 1\r\n- StartTime: " + last +
             "\r\n  Lane: 2\r\n"},
        // #BPM in quarter beats: the change at beat N is UltraStar's beat 4N.
        {"ultrastar", "ultrastar/Clicks.txt",
         "#TITLE:Clicks\n#ARTIST:syncprobe\n#MP3:song.wav\n#BPM:" + bpm + "\n#GAP:" + b0 + "\nB " +
             std::to_string(4 * t.change) + " " + then + "\n: 0 4 5 la\n: " + std::to_string(4 * t.change + 32) +
             " 4 5 la\nE\n"},
        {"guitar", "guitar/notes.chart",
         "[Song]\r\n{\r\n  Name = \"Clicks\"\r\n  Offset = 0\r\n  Resolution = 192\r\n}\r\n"
         "[SyncTrack]\r\n{\r\n  0 = TS 4\r\n  0 = B " +
             num(t.bpm * 1000) + "\r\n  " + std::to_string(192 * t.change) + " = B " + num(t.then_bpm * 1000) +
             "\r\n}\r\n"},
    };
}

const tempo_step STEPS[] = {{"120 to 150", 120, 150, 16, 0.5}, {"97.5 to 131.25", 97.5, 131.25, 24, 0.731}};

} // namespace

TEST(EveryGameProgram, APackOfEveryGameIsPutOnTheAttacksInEachGamesNumbers)
{
    if (!listen_format_built(listen_format::ogg))
        GTEST_SKIP() << "this build has no Ogg Vorbis encoder to make the guitar songs' stems";
    std::string pack = scratch_path("program/every-game/Pack");
    fs::remove_all(fs::path(pack).parent_path());
    size_t charts_made = 0;
    for (const tempo_step &t : STEPS) {
        std::string dir = pack + "/" + t.name;
        std::vector<float> song = clicks_at(t.attack_times(), 20);
        for (const game_chart &c : charts(t)) {
            fs::path file = fs::path(dir) / c.file;
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << c.text;
            if (std::string(c.format) != "guitar")
                write_wav((file.parent_path() / "song.wav").string(), song);
            ++charts_made;
        }
        // The guitar song: its stem is an Ogg (a WAV is no stem).
        stereo_pcm pcm;
        pcm.rate = 44100;
        for (float v : song)
            for (int ch = 0; ch < 2; ++ch)
                pcm.samples.push_back(static_cast<int16_t>(std::lround(v * 32767)));
        std::string ogg, why;
        ASSERT_TRUE(encode_listening(listen_format::ogg, pcm, ogg, why)) << why;
        write_bytes(dir + "/guitar/song.ogg", ogg);
        std::ofstream(dir + "/guitar/song.ini") << "[song]\r\nname = Clicks\r\ndelay = " << t.beat0_ms() << "\r\n";
    }

    run_result r = run({pack, "--json", "--apply", "--no-backup"});
    ASSERT_EQ(r.code, 0) << r.err;
    nlohmann::json doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["songs"].size(), charts_made) << r.out;
    EXPECT_EQ(doc["summary"]["measured"], charts_made);
    for (const tempo_step &t : STEPS) {
        SCOPED_TRACE(t.name);
        auto of_this_song = [&](const nlohmann::json &s) {
            return s["path"].get<std::string>().find("/" + std::string(t.name) + "/") != std::string::npos;
        };
        // Where the attacks are, as the measurement hears them: the
        // simfile's answer (the clicks' noise is heard a little before the
        // burst starts).
        double attack_ms = 0;
        for (const nlohmann::json &s : doc["songs"])
            if (of_this_song(s) && s["timings"][0]["format"] == "sm")
                attack_ms = -1000 * s["timings"][0]["choices"][0]["offset"].get<double>();
        EXPECT_NEAR(attack_ms, t.first_s * 1000, 3);
        std::vector<std::string> seen;
        for (const nlohmann::json &s : doc["songs"]) {
            if (!of_this_song(s))
                continue;
            const nlohmann::json &u = s["timings"][0];
            std::string format = u["format"];
            SCOPED_TRACE(format);
            seen.push_back(format);
            EXPECT_NEAR(-1000 * u["choices"][0]["offset"].get<double>(), attack_ms, 0.5);
            EXPECT_EQ(u["apply"]["state"], "applied");
            // The tempo change is where the chart has it: nothing drifts or jumps.
            EXPECT_LT(u["choices"][0]["spread_high_ms"].get<double>() -
                          u["choices"][0]["spread_low_ms"].get<double>(),
                      3);
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<std::string>{"guitar", "osu", "quaver", "sm", "ultrastar"}));
    }

    // What was written is the number suggested, in the file's own unit and
    // sign: the run after reads it back in sync, beat 0 on the attacks.
    run_result again = run({pack, "--json"});
    ASSERT_EQ(again.code, 0) << again.err;
    nlohmann::json after = nlohmann::json::parse(again.out);
    ASSERT_EQ(after["songs"].size(), charts_made);
    for (size_t i = 0; i < after["songs"].size(); ++i) {
        const nlohmann::json &was = doc["songs"][i]["timings"][0], &now = after["songs"][i]["timings"][0];
        SCOPED_TRACE(after["songs"][i]["path"].get<std::string>());
        EXPECT_EQ(now["offset_text"], was["choices"][0]["offset_text"]);
        EXPECT_NEAR(now["current_offset"].get<double>(), was["choices"][0]["offset"].get<double>(), 0.0015);
        EXPECT_EQ(now["needs_change"], false);
    }
}
