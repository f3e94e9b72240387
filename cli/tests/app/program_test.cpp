// The syncprobe program as users and scripts run it: exit codes, messages,
// pack mode and --apply on songs made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/files.h"
#include "png_pixels.h"
#include "report_file.h"
#include "run_program.h"
#include "scratch.h"
#include "songs.h"

namespace fs = std::filesystem;

namespace {

// Loud hits on the beats of `bpm` from `first` seconds and hits
// `offbeat_db` quieter half a beat after each (a kick and snare with
// off-beat hi-hats).
std::vector<float> beats_and_offbeats(double bpm, double first, double seconds, double offbeat_db)
{
    std::vector<float> s(static_cast<size_t>(seconds * 44100), 0.0f);
    uint32_t seed = 777;
    double half = 30.0 / bpm;
    for (double t = first; t < seconds; t += half) {
        bool on = std::fmod(std::round((t - first) / half), 2.0) == 0;
        double gain = on ? 0.6 : 0.6 * std::pow(10.0, -offbeat_db / 20);
        size_t at = static_cast<size_t>(std::lround(t * 44100));
        for (size_t i = 0; i < 3000 && at + i < s.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            double noise = (static_cast<double>(seed >> 8) / 8388608.0) - 1.0;
            s[at + i] += static_cast<float>(gain * noise * std::exp(-static_cast<double>(i) / 300.0));
        }
    }
    return s;
}

std::string fresh(const std::string &name)
{
    std::string dir = scratch_path("program/" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

} // namespace

TEST(Program, ExitCodesScriptsCanTrust)
{
    std::string dir = fresh("codes");
    std::string good = make_song(dir + "/good", "-0.480");
    std::string silent = make_song(dir + "/silent", "-0.500", 0);
    fs::create_directories(dir + "/empty");
    std::ofstream(dir + "/notes.txt") << "x";

    struct {
        std::vector<std::string> args;
        int code;
        const char *stderr_has; // a part of the message, or null for none
    } cases[] = {
        {{"--help"}, 0, nullptr},
        {{"--version"}, 0, nullptr},
        {{}, 2, "give it a simfile"},
        {{"--no-such-flag", good}, 2, "no-such-flag"},
        {{dir + "/missing.sm"}, 2, "missing.sm: no such file or folder"},
        {{dir + "/empty"}, 2, "no .sm, .ssc, .osu, .qua, UltraStar .txt or song.ini file below this folder"},
        {{dir + "/notes.txt"}, 2, "give its --bpm"},
        {{good, "--map-size", "600"}, 2, "--map-size"},
        {{good, "--map-size", "600x 120"}, 2, "--map-size"},
        {{good, "--map-size", "600.5x120"}, 2, "--map-size"},
        {{good, "--map", dir + "/map.gif"}, 2, ".png or .bmp"},
        {{good, "--force"}, 2, "--apply"},
        {{good, "--bpm", "120"}, 2, "a simfile has its own #BPMS"},
        {{good}, 0, nullptr},
        {{silent}, 1, "silent/song.sm: no attacks at all: the music is silent"},
        {{dir + "/good/song.wav", "--bpm", "120", "--offset", "-0.5"}, 0, nullptr},
        // An --offset that would be ignored is refused.
        {{good, "--offset", "0.1"}, 2, "good/song.sm: --offset is for music files"},
        {{dir + "/good", "--offset", "0"}, 2, "--offset is for music files"},
        // Numbers that are no BPM or no time get a sentence, not the
        // parser's range of doubles.
        {{dir + "/good/song.wav", "--bpm", "0"}, 2, "syncprobe: --bpm must be a positive number\n"},
        {{dir + "/good/song.wav", "--bpm", "inf"}, 2, "syncprobe: --bpm must be a positive number\n"},
        {{dir + "/good/song.wav", "--bpm", "nan"}, 2, "syncprobe: --bpm must be a positive number\n"},
        {{dir + "/good/song.wav", "--bpm", "-120"}, 2, "--bpm must be a positive number"},
        {{dir + "/good/song.wav", "--bpm", "12x"}, 2, "--bpm must be a positive number"},
        {{dir + "/good/song.wav", "--bpm", "120", "--offset", "nan"}, 2,
         "--offset must be a number of seconds"},
        {{dir + "/good/song.wav", "--bpm", "120", "--offset", "1e400"}, 2,
         "--offset must be a number of seconds"},
        {{dir + "/good/song.wav", "--bpm", "120", "--offset", "-inf"}, 2,
         "--offset must be a number of seconds"},
        // Every number is read one way: no hexadecimal, "nan" or "inf".
        {{dir + "/good/song.wav", "--bpm", "0x78"}, 2, "--bpm must be a positive number"},
        {{dir + "/good/song.wav", "--bpm", "120", "--offset", "0x0.1"}, 2,
         "--offset must be a number of seconds"},
        {{good, "--tolerance", "nan"}, 2, "--tolerance: \"nan\" is not a plain number\n"},
        {{good, "--max-spread", "0x10"}, 2, "--max-spread: \"0x10\" is not a plain number\n"},
        {{good, "--min-strength", "0x.8"}, 2, "--min-strength: \"0x.8\" is not a plain number"},
        {{good, "--rival", "inf"}, 2, "--rival: \"inf\" is not a plain number"},
        {{good, "--bias", "0x4"}, 2, "--bias wants null, itg, or a number of milliseconds"},
        {{good, "--bias", "+4.5ms", "--tolerance", "2.5", "--rival", ".8"}, 0, nullptr},
        // The thresholds' ranges are said in words.
        {{good, "--min-strength", "nan"}, 2, "--min-strength: \"nan\" is not a plain number\n"},
        {{good, "--max-spread", "nan"}, 2, "--max-spread: \"nan\" is not a plain number\n"},
        {{good, "--min-strength", "1.5"}, 2, "syncprobe: --min-strength must be a number from 0 to 1\n"},
        {{good, "--rival", "-0.5"}, 2, "syncprobe: --rival must be a number from 0 to 1\n"},
        {{good, "--tolerance", "-1"}, 2, "syncprobe: --tolerance must be a number of ms, 0 or more\n"},
        {{good, "--max-spread", "-1"}, 2, "syncprobe: --max-spread must be a number of ms, 0 or more\n"},
    };
    for (const auto &c : cases) {
        run_result r = run(c.args);
        std::string what = c.args.empty() ? "(no arguments)" : c.args[0];
        EXPECT_EQ(r.code, c.code) << what << "\n" << r.out << r.err;
        if (c.stderr_has)
            EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << what << "\n" << r.err;
        else
            EXPECT_EQ(r.err, "") << what;
    }
}

TEST(Program, OneChartExplainsItself)
{
    std::string path = make_song(fresh("one"), "-0.480");
    std::string map = fs::path(path).parent_path() / "map.png";
    run_result r = run({path, "--map", map});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The chart's beats are 20 ms early: the attacks come after them.
    EXPECT_NE(r.out.find("attacks come"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ms after the chart's beats"), std::string::npos) << r.out;
    size_t at = r.out.find("set #OFFSET to ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The clicks' attacks are measured within a few ms of where they start.
    EXPECT_NEAR(std::stod(r.out.substr(at + 15)), -0.500, 0.003) << r.out;
    EXPECT_NE(r.out.find("How to read this"), std::string::npos);
    std::string png = read_bytes(map);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST(Program, ApplyFixesTheOffsetAndThenFindsItInSync)
{
    std::string path = make_song(fresh("apply"), "-0.480");
    std::string before = read_bytes(path);
    run_result r = run({path, "--apply"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    std::string after = read_bytes(path);
    EXPECT_EQ(read_bytes(path + ".bak"), before);
    size_t at = before.find("-0.480");
    size_t end = after.find(';', at);
    ASSERT_NE(end, std::string::npos);
    // Everything around the number is as it was.
    EXPECT_EQ(after.substr(0, at), before.substr(0, at));
    EXPECT_EQ(after.substr(end), before.substr(at + 6));
    double written = std::stod(after.substr(at, end - at));
    EXPECT_NEAR(written, -0.500, 0.003);

    run_result again = run({path, "--apply", "--no-backup", "--json"});
    EXPECT_EQ(again.code, 0) << again.err;
    nlohmann::json doc = nlohmann::json::parse(again.out);
    EXPECT_EQ(doc["songs"][0]["timings"][0]["apply"]["state"], "unchanged");
    EXPECT_EQ(read_bytes(path), after);
}

// An osu! difficulty of the click track (first beat at 0.5 s, 120 BPM)
// whose red line is 20 ms early as the game plays it: at 480 ms in a
// current file, at 456 ms in a version 4 file (played 24 ms later).
std::string make_osu_song(const std::string &dir, int version, const std::string &red_line)
{
    fs::create_directories(dir);
    write_wav(dir + "/song.wav", clicks(120, 0.5, 20));
    std::string path = dir + "/Clicks [Hard].osu";
    std::ofstream(path) << "osu file format v" << version
                        << "\r\n\r\n[General]\r\nAudioFilename: song.wav\r\nPreviewTime: 8000\r\n"
                           "\r\n[Metadata]\r\nTitle:Clicks\r\nVersion:Hard\r\n\r\n[TimingPoints]\r\n"
                        << red_line << ",500,4,2,0,100,1,0\r\n\r\n[HitObjects]\r\n"
                        << "256,192," << red_line << ",1,0,0:0:0:0:\r\n"
                        << "256,192,15000,12,0,16000,0:0:0:0:\r\n";
    return path;
}

TEST(Program, AnOsuBeatmapIsMeasuredAndEveryTimeMoved)
{
    // The same clicks as a simfile: the .osu's answer is the simfile's, to
    // the file's whole milliseconds.
    std::string sm = make_song(fresh("osu-sm"), "-0.480");
    run_result as_sm = run({sm, "--json"});
    ASSERT_EQ(as_sm.code, 0) << as_sm.err;
    double sm_ms = -1000 * nlohmann::json::parse(as_sm.out)["songs"][0]["timings"][0]["choices"][0]
                               ["offset"].get<double>();
    EXPECT_NEAR(sm_ms, 500, 3); // the clicks' attacks, heard a little early
    const struct {
        int version;
        const char *red_line;
        double later_ms; // the game plays the file's times this much later
    } cases[] = {{14, "480", 0}, {4, "456", 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        std::string path = make_osu_song(fresh("osu" + std::to_string(c.version)), c.version,
                                         c.red_line);
        std::string before = read_bytes(path);
        run_result r = run({path, "--apply", "--json"});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        nlohmann::json doc = nlohmann::json::parse(r.out);
        const nlohmann::json &t = doc["songs"][0]["timings"][0];
        EXPECT_EQ(t["apply"]["state"], "applied");
        std::string red_text = t["choices"][0]["offset_text"].get<std::string>();
        double red = std::stod(red_text);
        EXPECT_EQ(red, std::round(red)) << red_text; // whole ms, as the file writes them
        EXPECT_NEAR(red + c.later_ms, sm_ms, 0.5);
        double moved = red - std::stod(c.red_line);
        auto ms = [](double v) { return std::to_string(std::lround(v)); };
        std::string by = (moved >= 0 ? "+" : "") + ms(moved);
        EXPECT_EQ(t["apply"]["note"], "every time in the .osu moved by " + by + " ms (first red line " +
                                          c.red_line + " -> " + red_text + ")");
        // Every time in the file moved by as much, nothing else changed.
        std::string want = before;
        const std::string moves[][2] = {
            {"PreviewTime: 8000", "PreviewTime: " + ms(8000 + moved)},
            {std::string(c.red_line) + ",500", red_text + ",500"},
            {"256,192," + std::string(c.red_line) + ",1", "256,192," + red_text + ",1"},
            {"256,192,15000,12,0,16000,",
             "256,192," + ms(15000 + moved) + ",12,0," + ms(16000 + moved) + ","},
        };
        for (const auto &m : moves)
            want.replace(want.find(m[0]), m[0].size(), m[1]);
        EXPECT_EQ(read_bytes(path), want);
        EXPECT_EQ(read_bytes(path + ".bak"), before);

        // Said in osu!'s words; and now in sync, a second run writes nothing.
        run_result look = run({path, "-q"});
        EXPECT_NE(look.out.find("first red line at " + red_text + " ms"), std::string::npos)
            << look.out;
        run_result again = run({path, "--apply", "--no-backup", "--json"});
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(nlohmann::json::parse(again.out)["songs"][0]["timings"][0]["apply"]["state"],
                  "unchanged");
        EXPECT_EQ(read_bytes(path), want);
    }
}

// The click track (first beat at 0.5 s, 120 BPM) as a Quaver difficulty
// and as an UltraStar song whose beat 0 is 20 ms early, at 480 ms; a
// readme beside the UltraStar song is no chart.
struct other_game_song {
    const char *name;
    std::string file;     // the chart's name in its folder
    std::string text;     // its bytes
    std::string note;     // --apply's note, with %N for the new number
    std::string now;      // how the output names the offset, with %N
    std::vector<std::array<std::string, 2>> moves; // what a move of %M ms changes
};

std::vector<other_game_song> other_game_songs()
{
    return {
        {"quaver", "hard.qua",
         "AudioFile: song.wav\r\nSongPreviewTime: 8000\r\nTitle: Clicks\r\nDifficultyName: Hard\r\n"
         "TimingPoints:\r\n- StartTime: 480\r\n  Bpm: 120\r\nHitObjects:\r\n- StartTime: 480\r\n"
         "  Lane: 1\r\n- StartTime: 15000\r\n  Lane: 2\r\n  EndTime: 16000\r\n",
         "every time in the .qua moved by %M ms (first timing point 480 -> %N)",
         "first timing point at %N ms",
         {{"SongPreviewTime: 8000", "SongPreviewTime: %8000"},
          {"- StartTime: 480\r\n  Bpm", "- StartTime: %N\r\n  Bpm"},
          {"- StartTime: 480\r\n  Lane", "- StartTime: %N\r\n  Lane"},
          {"StartTime: 15000", "StartTime: %15000"},
          {"EndTime: 16000", "EndTime: %16000"}}},
        {"ultrastar", "Clicks.txt",
         "#TITLE:Clicks\n#ARTIST:syncprobe\n#MP3:song.wav\n#BPM:120\n#GAP:480\n: 0 4 5 la\n"
         ": 56 4 5 la\n- 60\n: 120 8 5 laa\nE\n",
         "#GAP 480 -> %N", "#GAP is %N ms", {{"#GAP:480", "#GAP:%N"}}},
    };
}

TEST(Program, QuaverAndUltraStarSongsAreMeasuredAndTheirFixWritten)
{
    std::string sm = make_song(fresh("games-sm"), "-0.480");
    run_result as_sm = run({sm, "--json"});
    ASSERT_EQ(as_sm.code, 0) << as_sm.err;
    double sm_ms = -1000 * nlohmann::json::parse(as_sm.out)["songs"][0]["timings"][0]["choices"][0]
                               ["offset"].get<double>();
    EXPECT_EQ(nlohmann::json::parse(as_sm.out)["songs"][0]["timings"][0]["format"], "sm");
    for (const other_game_song &g : other_game_songs()) {
        SCOPED_TRACE(g.name);
        std::string dir = fresh(g.name);
        write_wav(dir + "/song.wav", clicks(120, 0.5, 20));
        std::ofstream(dir + "/readme.txt") << "# About this song\nMade for a test: #BPM:120.\n";
        std::string path = dir + "/" + g.file;
        std::ofstream(path, std::ios::binary) << g.text;
        // The folder holds one chart: the readme is left alone.
        run_result r = run({dir, "--apply", "--json"});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        nlohmann::json doc = nlohmann::json::parse(r.out);
        ASSERT_EQ(doc["songs"].size(), 1u);
        EXPECT_EQ(doc["songs"][0]["path"], path);
        const nlohmann::json &t = doc["songs"][0]["timings"][0];
        EXPECT_EQ(t["format"], g.name);
        EXPECT_EQ(t["apply"]["state"], "applied");
        std::string new_text = t["choices"][0]["offset_text"].get<std::string>();
        double now = std::stod(new_text);
        EXPECT_EQ(now, std::round(now)) << new_text; // whole ms, as the file writes them
        EXPECT_NEAR(now, sm_ms, 0.5);
        long moved = std::lround(now - 480);
        auto fill = [&](std::string s) {
            size_t at;
            while ((at = s.find("%M")) != std::string::npos)
                s.replace(at, 2, (moved >= 0 ? "+" : "") + std::to_string(moved));
            while ((at = s.find("%N")) != std::string::npos)
                s.replace(at, 2, new_text);
            while ((at = s.find('%')) != std::string::npos) {
                size_t end = s.find_first_not_of("0123456789", at + 1);
                long v = std::stol(s.substr(at + 1, end - at - 1));
                s.replace(at, end - at, std::to_string(v + moved));
            }
            return s;
        };
        EXPECT_EQ(t["apply"]["note"], fill(g.note));
        std::string want = g.text;
        for (const auto &m : g.moves)
            want.replace(want.find(m[0]), m[0].size(), fill(m[1]));
        EXPECT_EQ(read_bytes(path), want);
        EXPECT_EQ(read_bytes(path + ".bak"), g.text);
        // Said in the game's words; now in sync, a second run writes nothing.
        run_result look = run({path, "-q"});
        EXPECT_NE(look.out.find(fill(g.now)), std::string::npos) << look.out;
        run_result again = run({path, "--apply", "--no-backup", "--json"});
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(nlohmann::json::parse(again.out)["songs"][0]["timings"][0]["apply"]["state"],
                  "unchanged");
        EXPECT_EQ(read_bytes(path), want);
    }
    // A readme given on its own is not a chart.
    std::string readme = fresh("games-readme") + "/readme.txt";
    std::ofstream(readme) << "#BPM:120 is the tempo\n";
    run_result r = run({readme});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("is not a chart (.sm, .ssc, .osu, .qua, UltraStar .txt, song.ini)"), std::string::npos)
        << r.err;
}

TEST(Program, PackSummaryCountsAndFindsTheBias)
{
    std::string pack = fresh("pack");
    make_song(pack + "/a", "-0.480");
    make_song(pack + "/b", "-0.480");
    make_song(pack + "/c", "-0.500");
    // A folder with both: the .ssc is the one read; its .sm twin is broken.
    make_song(pack + "/d", "-0.480", 120, "song.ssc");
    std::ofstream(pack + "/d/song.sm") << "#MUSIC:song.wav;#OFFSET:x;#BPMS:0=120;";
    // Broken timing, and a chart whose music is missing.
    make_song(pack + "/e", "-0.500", 120, "song.sm", "0=fast");
    fs::create_directories(pack + "/f");
    std::ofstream(pack + "/f/song.sm") << "#MUSIC:gone.ogg;#OFFSET:0;#BPMS:0=120;";

    run_result r = run({pack, "--json", "-j", "2"});
    EXPECT_EQ(r.code, 1) << r.err;
    nlohmann::json doc = nlohmann::json::parse(r.out);
    const nlohmann::json &sum = doc["summary"];
    EXPECT_EQ(sum["songs"], 6);
    EXPECT_EQ(sum["measured"], 4);
    EXPECT_EQ(sum["failed"], 2);
    EXPECT_EQ(sum["need_change"], 3);
    EXPECT_EQ(sum["in_sync"], 1);
    EXPECT_NEAR(sum["median_shift_ms"].get<double>(), 20.0, 3.0);
    EXPECT_NE(r.err.find("e/song.sm: #BPMS: cannot read \"0=fast\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("f/song.sm: #MUSIC: no music file at " + pack + "/f/gone.ogg"),
              std::string::npos)
        << r.err;

    // The table says the same in words.
    run_result text = run({pack, "-q"});
    EXPECT_EQ(text.code, 1);
    EXPECT_NE(text.out.find("6 songs: 4 measured, 2 failed."), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("3 need a change of more than 3 ms; 1 are in sync."),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("puts its beats"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("d/song.sm "), std::string::npos) << "the .sm beside an .ssc is read";
}

TEST(Program, DryRunSaysWhatWouldBeWrittenAndWritesNothing)
{
    std::string pack = fresh("dry");
    std::string a = make_song(pack + "/a", "-0.480");
    std::string b = make_song(pack + "/b", "-0.470");
    std::string before_a = read_bytes(a), before_b = read_bytes(b);

    run_result text = run({pack, "--dry-run", "-q"});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("--apply: 2 would be written (dry run), 0 refused."), std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("written: "), std::string::npos) << text.out;

    run_result json = run({pack, "--dry-run", "--json"});
    EXPECT_EQ(json.code, 0) << json.err;
    nlohmann::json sum = nlohmann::json::parse(json.out)["summary"];
    EXPECT_EQ(sum["applied"], 0);
    EXPECT_EQ(sum["would_apply"], 2);
    EXPECT_EQ(sum["dry_run"], true);
    EXPECT_EQ(read_bytes(a), before_a);
    EXPECT_EQ(read_bytes(b), before_b);
    EXPECT_FALSE(fs::exists(a + ".bak"));
}

TEST(Program, ApplyRefusesAWideSpreadAndAnAmbiguousMeasurement)
{
    std::string dir = fresh("doubt");
    struct {
        const char *name;
        double click_bpm;   // the chart says 120
        double flam_first;  // s: a second, equally loud click train, 0 for none
        const char *doubt;
    } cases[] = {
        {"lag", 120, 0, nullptr},              // clean: the attacks 20 ms after the beats
        {"bpm", 120.2, 0, "wide spread"},      // the chart's BPM is slightly wrong
        {"flam", 120, 0.525, "ambiguous"},     // two attacks per beat, 85 ms apart
    };
    for (const auto &c : cases) {
        std::string path = make_song(dir + "/" + c.name, "-0.480", c.click_bpm);
        if (c.flam_first > 0) {
            // Clicks 40 ms before the beats and 45 ms after them, alike:
            // nothing in the audio says which of the two the chart means.
            std::vector<float> early = clicks(120, 0.44, 20), late = clicks(120, c.flam_first, 20);
            for (size_t i = 0; i < early.size(); ++i)
                early[i] += late[i];
            write_wav(dir + "/" + c.name + "/song.wav", early);
        }
        run_result r = run({path, "--json"});
        ASSERT_EQ(r.code, 0) << c.name << r.err;
        nlohmann::json t = nlohmann::json::parse(r.out)["songs"][0]["timings"][0];
        const nlohmann::json &best = t["choices"][0];
        double width = best["spread_high_ms"].get<double>() - best["spread_low_ms"].get<double>();
        if (!c.doubt) {
            // The clicks' attacks are measured a little after they start.
            EXPECT_NEAR(best["shift_ms"].get<double>(), 17.8, 1.0);
            EXPECT_GT(best["strength"].get<double>(), 0.9);
            EXPECT_LT(width, 1.0);
            EXPECT_TRUE(t["doubt"].is_null()) << t["doubt"];
            continue;
        }
        ASSERT_TRUE(t["doubt"].is_string()) << c.name << " " << t["choices"];
        EXPECT_EQ(t["doubt"].get<std::string>().rfind(c.doubt, 0), 0u) << t["doubt"];
        if (c.flam_first > 0) {
            // Both trains are found, each clean, and neither wins.
            ASSERT_EQ(t["choices"].size(), 2u) << t["choices"];
            std::vector<double> shifts = {best["shift_ms"], t["choices"][1]["shift_ms"]};
            std::sort(shifts.begin(), shifts.end());
            EXPECT_NEAR(shifts[0], -42.1, 2.0) << t["choices"];
            EXPECT_NEAR(shifts[1], 42.9, 2.0) << t["choices"];
            EXPECT_GE(t["choices"][1]["strength"].get<double>(),
                      0.9 * best["strength"].get<double>());
            EXPECT_LT(width, 1.0) << t["choices"];
        } else {
            // 0.2 BPM off drifts 0.42 ms a beat: 26 ms over 32 of the 40 beats.
            EXPECT_NEAR(width, 26.6, 3.0) << t["choices"];
        }
        std::string before = read_bytes(path);
        run_result a = run({path, "--apply"});
        EXPECT_EQ(a.code, 1) << c.name << a.out << a.err;
        EXPECT_NE(a.err.find(std::string("--apply refused: ") + c.doubt), std::string::npos) << a.err;
        EXPECT_EQ(read_bytes(path), before) << c.name;
        EXPECT_FALSE(fs::exists(path + ".bak")) << c.name;
    }
}

TEST(Program, OffsetsOutsideAnyMusicFailOnlyTheirSong)
{
    std::string pack = fresh("far");
    make_song(pack + "/a", "-0.480");
    fs::create_directories(pack + "/b");
    fs::copy_file(pack + "/a/song.wav", pack + "/b/song.wav");
    std::ofstream(pack + "/b/song.sm") << "#MUSIC:song.wav;#OFFSET:-1e17;#BPMS:0=7;";
    fs::create_directories(pack + "/c");
    fs::copy_file(pack + "/a/song.wav", pack + "/c/song.wav");
    std::ofstream(pack + "/c/song.sm") << "#MUSIC:song.wav;#OFFSET:1e9;#BPMS:0=120;";

    run_result r = run({pack, "--json"});
    EXPECT_EQ(r.code, 1) << r.err;
    nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["summary"]["measured"], 1);
    EXPECT_EQ(doc["summary"]["failed"], 2);
    EXPECT_NE(r.err.find(pack + "/b/song.sm: #OFFSET: -1e+17 seconds puts the beats outside any "
                                "music"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(pack + "/c/song.sm: #OFFSET: 1e+09 seconds puts the beats outside any "
                                "music"),
              std::string::npos)
        << r.err;
}

TEST(Program, HugeMusicIsRefusedBeforeItIsRead)
{
    // A sparse file: 2 GiB on paper, nothing on the disk. Were it read, the
    // run would take most of a minute and gigabytes of memory.
    std::string dir = fresh("huge");
    { std::ofstream(dir + "/song.wav") << "RIFF"; }
    fs::resize_file(dir + "/song.wav", 2147483648ull);
    std::ofstream(dir + "/song.sm") << "#MUSIC:song.wav;#OFFSET:0;#BPMS:0=120;";
    run_result r = run({dir + "/song.sm"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("the music file " + dir + "/song.wav is too large (2 GiB or more)"),
              std::string::npos)
        << r.err;
}

TEST(Program, ControlCharactersFromFilesAreShownNotObeyed)
{
    // A folder name that sets the terminal's title and a #TITLE that clears
    // the screen (once as ESC, once as the C1 control of UTF-8).
    std::string dir = fresh("escape") + "/bad\x1b]0;owned\x07";
    std::string path = make_song(dir, "-0.480");
    std::string text = read_bytes(path);
    text.replace(text.find("#TITLE:t;"), 9, "#TITLE:\x1b[2J\xc2\x9b" "2Jx;");
    std::ofstream(path) << text;
    fs::remove(dir + "/song.wav"); // a failure, so that stderr names the path too

    run_result r = run({path});
    EXPECT_EQ(r.code, 1);
    for (const std::string *s : {&r.out, &r.err}) {
        EXPECT_EQ(s->find('\x1b'), std::string::npos) << *s;
        EXPECT_EQ(s->find('\x07'), std::string::npos) << *s;
        EXPECT_EQ(s->find("\xc2\x9b"), std::string::npos) << *s;
        EXPECT_NE(s->find("bad\\x1b]0;owned\\x07/song.sm"), std::string::npos) << *s;
    }
    EXPECT_NE(r.out.find("(\"\\x1b[2J\\u009b2Jx\")"), std::string::npos) << r.out;

    // A pack folder's name heads its part of the summary.
    std::string songs = fresh("escape-packs");
    make_song(songs + "/red\x1b[31m/a", "-0.480");
    make_song(songs + "/plain/b", "-0.480");
    run_result packs = run({songs, "-q"});
    EXPECT_EQ(packs.out.find('\x1b'), std::string::npos) << packs.out;
    EXPECT_NE(packs.out.find("\nPack " + songs + "/red\\x1b[31m\n"), std::string::npos) << packs.out;
}

TEST(Program, PackMapsHaveANameEach)
{
    // Both would be a_b_x.png if the folders' separators alone were replaced.
    std::string pack = fresh("maps");
    make_song(pack + "/a_b", "-0.480", 120, "x.sm");
    make_song(pack + "/a", "-0.480", 120, "b_x.sm");
    std::string maps = pack + "/../maps-out";
    fs::remove_all(maps);
    run_result r = run({pack, "--map", maps, "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    nlohmann::json doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["songs"].size(), 2u);
    std::string first = doc["songs"][0]["timings"][0]["map"];
    std::string second = doc["songs"][1]["timings"][0]["map"];
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::exists(first)) << first;
    EXPECT_TRUE(fs::exists(second)) << second;
    EXPECT_EQ(std::distance(fs::directory_iterator(maps), fs::directory_iterator()), 2);
}

TEST(Program, PackScanFollowsLinksAndCountsWhatItCannotRead)
{
    std::string root = fresh("links");
    std::string pack = root + "/pack";
    make_song(pack + "/a", "-0.480");
    make_song(root + "/elsewhere", "-0.480");
    fs::create_directory_symlink(root + "/elsewhere", pack + "/linked"); // followed
    fs::create_directory_symlink("..", pack + "/a/up");                  // a loop: listed once
    fs::create_symlink("self", pack + "/self");                          // cannot be read
    bool can_lock = geteuid() != 0; // root reads a folder of mode 000 all the same
    if (can_lock) {
        make_song(pack + "/locked", "-0.480");
        fs::permissions(pack + "/locked", fs::perms::none);
    }

    run_result r = run({pack, "--json"});
    if (can_lock)
        fs::permissions(pack + "/locked", fs::perms::owner_all);
    EXPECT_EQ(r.code, 1) << r.err;
    nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["summary"]["measured"], 2);
    EXPECT_EQ(doc["summary"]["failed"], can_lock ? 2 : 1);
    EXPECT_NE(r.err.find(pack + "/self: Too many levels of symbolic links"),
              std::string::npos)
        << r.err;
    if (can_lock) {
        EXPECT_NE(r.err.find(pack + "/locked: Permission denied"), std::string::npos) << r.err;
    }
    bool linked = false;
    for (const auto &song : doc["songs"])
        linked = linked || song["path"] == pack + "/linked/song.sm";
    EXPECT_TRUE(linked) << r.out;
}

namespace {

// A song folder holding `samples` as its music and a chart of it.
std::string song_of(const std::string &dir, const std::vector<float> &samples,
                    const std::string &chart)
{
    fs::create_directories(dir);
    write_wav(dir + "/song.wav", samples);
    std::ofstream(dir + "/song.sm") << "#TITLE:t;\n#MUSIC:song.wav;\n" << chart;
    return dir + "/song.sm";
}

// The first timing of the first song of a --json document.
nlohmann::json first_timing(const std::string &out)
{
    return nlohmann::json::parse(out)["songs"][0]["timings"][0];
}

} // namespace

TEST(Program, SyncTargetFromTheFlagOrThePacksIni)
{
    // Three charts synced the ITG way (beats 9 ms before the attacks at
    // 0.5 s), one null-synced.
    std::string pack = fresh("itgpack");
    make_song(pack + "/a", "-0.491");
    make_song(pack + "/b", "-0.491");
    make_song(pack + "/c", "-0.491");
    make_song(pack + "/n", "-0.500");

    run_result plain = run({pack, "--json"});
    nlohmann::json doc = nlohmann::json::parse(plain.out);
    const nlohmann::json &c = doc["summary"]["clusters"];
    EXPECT_EQ(c["near_itg"], 3);
    EXPECT_EQ(c["near_null"], 1);
    EXPECT_EQ(c["majority"], "ITG");
    EXPECT_EQ(c["outliers"], nlohmann::json::array({pack + "/n/song.sm"}));
    EXPECT_EQ(doc["songs"][0]["timings"][0]["target"]["source"], "default");
    run_result table = run({pack, "-q"});
    EXPECT_NE(table.out.find("Mostly ITG-synced; not ITG: " + pack + "/n/song.sm."),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("This pack looks ITG-synced: --bias itg"), std::string::npos);

    // The pack's own Pack.ini says ITG: the ITG charts are in sync, and the
    // null one is offered the ITG place (beats 9 ms earlier than the attacks).
    std::ofstream(pack + "/PACK.INI") << "[Group]\r\nVersion=1\r\nsyncoffset=itg\r\n";
    for (const std::string &chart : {pack + "/a/song.sm", pack + "/n/song.sm"}) {
        run_result r = run({chart, "--json"});
        nlohmann::json t = first_timing(r.out);
        EXPECT_EQ(t["target"]["name"], "ITG");
        EXPECT_EQ(t["target"]["source"], "pack_ini");
        EXPECT_EQ(t["target"]["pack_ini"], pack + "/PACK.INI");
        double library = t["choices"][0]["library_shift_ms"];
        EXPECT_NEAR(t["choices"][0]["shift_ms"].get<double>(), library - 9, 1e-9);
        EXPECT_NEAR(t["choices"][0]["offset"].get<double>(),
                    t["choices"][0]["library_offset"].get<double>() + 0.009, 1e-12);
    }
    run_result n = run({pack + "/n/song.sm", "-q"});
    EXPECT_NE(n.out.find("target: ITG (attacks 9 ms after the beats), from " + pack + "/PACK.INI"),
              std::string::npos)
        << n.out;
    EXPECT_NE(n.out.find("the ITG target wants them 9.0 ms after"), std::string::npos) << n.out;
    EXPECT_NE(n.out.find("so the beats should come"), std::string::npos) << n.out;
    nlohmann::json nj = first_timing(run({pack + "/n/song.sm", "--json"}).out);
    EXPECT_NEAR(nj["choices"][0]["offset"].get<double>(), -0.491, 0.004); // the ITG place
    run_result a = run({pack + "/a/song.sm", "-q"});
    EXPECT_NE(a.out.find("In sync"), std::string::npos) << a.out;

    // The flag overrides the pack.
    run_result flag = run({pack + "/a/song.sm", "--json", "--bias", "null"});
    nlohmann::json t = first_timing(flag.out);
    EXPECT_EQ(t["target"]["source"], "flag");
    EXPECT_EQ(t["target"]["bias_ms"], 0);
    EXPECT_TRUE(t["needs_change"].get<bool>());

    run_result bad = run({pack, "--bias", "itgg"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("--bias wants null, itg, or a number"), std::string::npos) << bad.err;
}

TEST(Program, ARunOverTwoPacksSumsUpEachAgainstItsOwnTarget)
{
    // Songs/ holds an ITG pack and a null pack; every chart's beats come
    // 9 ms before the attacks: the ITG pack is in sync, the null pack is
    // 9 ms off.
    std::string songs = fresh("songs");
    for (const char *song : {"a", "b", "c"}) {
        make_song(songs + "/ITG Pack/" + song, "-0.491");
        make_song(songs + "/Null Pack/" + song, "-0.491");
    }
    std::ofstream(songs + "/ITG Pack/Pack.ini") << "[Group]\nSyncOffset=ITG\n";
    std::string page = songs + "/../songs-report.html";

    run_result r = run({songs, "-q", "--report", page});
    EXPECT_EQ(r.code, 0) << r.err;
    size_t itg = r.out.find("\nPack " + songs + "/ITG Pack\n3 songs: 3 measured, 0 failed.\n"
                            "Target: ITG (attacks 9 ms after the beats), from " +
                            songs + "/ITG Pack/Pack.ini\n0 need a change of more than 3 ms; 3 are in sync.\n");
    size_t null = r.out.find("\nPack " + songs + "/Null Pack\n3 songs: 3 measured, 0 failed.\n"
                             "Target: null (attacks on the beats), the default\n"
                             "3 need a change of more than 3 ms; 0 are in sync.\n");
    ASSERT_NE(itg, std::string::npos) << r.out;
    ASSERT_NE(null, std::string::npos) << r.out;
    // Each pack's median and sentence come inside its own part.
    std::string itg_part = r.out.substr(itg, null - itg), null_part = r.out.substr(null);
    EXPECT_NE(itg_part.find("the shifts agree; no bias across the pack."), std::string::npos) << r.out;
    EXPECT_NE(null_part.find("the pack as a whole puts its beats "), std::string::npos) << r.out;
    EXPECT_NE(null_part.find("ms ahead of the music."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nThe whole run, 2 packs: 6 songs: 6 measured, 0 failed; 3 need a change "
                         "of more than 3 ms; 3 are in sync.\n"),
              std::string::npos)
        << r.out;

    // The report page: a part with its own histogram for each pack.
    std::string html = read_bytes(page);
    size_t figures = 0;
    for (size_t at = html.find("<figure>"); at != std::string::npos; at = html.find("<figure>", at + 1))
        ++figures;
    EXPECT_EQ(figures, 2u) << html.substr(0, 4000);
    EXPECT_NE(html.find("Pack " + songs + "/ITG Pack</h2>"), std::string::npos);
    EXPECT_NE(html.find("Pack " + songs + "/Null Pack</h2>"), std::string::npos);

    // The JSON gives each pack's figures beside the whole run's.
    nlohmann::json doc = nlohmann::json::parse(run({songs, "--json"}).out);
    const nlohmann::json &packs = doc["summary"]["packs"];
    ASSERT_EQ(packs.size(), 2u) << doc["summary"].dump();
    EXPECT_EQ(packs[0]["pack"], songs + "/ITG Pack");
    EXPECT_EQ(packs[1]["pack"], songs + "/Null Pack");
    // The same music and charts: the packs differ by their targets alone.
    double itg_median = packs[0]["median_shift_ms"], null_median = packs[1]["median_shift_ms"];
    EXPECT_LE(std::fabs(itg_median), 3);
    EXPECT_NEAR(null_median - itg_median, 9, 1e-9);
    EXPECT_EQ(doc["summary"]["songs"], 6);
}

TEST(Program, DriftGetsABpmCheckedByMeasuringAgain)
{
    // The audio runs 0.04 % fast against the chart's 120 BPM.
    std::string path = song_of(fresh("drift"), clicks(120 * 1.0004, 0.5, 90),
                               "#OFFSET:-0.5;\n#BPMS:0.000=120.000;\n");
    run_result r = run({path, "--json"});
    nlohmann::json t = first_timing(r.out);
    ASSERT_TRUE(t["stretches"]["examined"].get<bool>()) << r.out;
    const nlohmann::json &d = t["stretches"]["segments"][0]["diagnosis"];
    EXPECT_EQ(d["kind"], "drift") << d;
    EXPECT_NEAR(d["slope_ms_per_min"].get<double>(), -24, 2.5); // 0.04 % of a minute
    EXPECT_NEAR(d["suggested_bpm"].get<double>(), 120.048, 0.003);
    EXPECT_TRUE(d["bpm_agrees"].get<bool>());
    EXPECT_LE(d["checked_spread_ms"].get<double>(), 15);
    EXPECT_GE(t["stretches"]["segments"][0]["stretches"].size(), 4u);

    run_result text = run({path, "-q", "--apply", "--force"});
    EXPECT_NE(text.out.find("the BPM looks 0.04"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("try #BPMS:0.000=120.04"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("it never writes #BPMS"), std::string::npos) << text.out;
    EXPECT_NE(read_bytes(path).find("#BPMS:0.000=120.000;"), std::string::npos) << "only #OFFSET changes";
}

TEST(Program, AJumpIsPlacedAndAnEvenSongHasNoDiagnosis)
{
    // From beat 100 (50.5 s) on, the attacks come 40 ms later.
    std::vector<float> before = clicks(120, 0.5, 90), after = clicks(120, 0.54, 90);
    size_t cut = static_cast<size_t>(50.25 * 44100);
    std::copy(after.begin() + static_cast<long>(cut), after.end(),
              before.begin() + static_cast<long>(cut));
    std::string path = song_of(fresh("jump"), before, "#OFFSET:-0.5;\n#BPMS:0=120;\n");
    run_result r = run({path, "--json"});
    nlohmann::json d = first_timing(r.out)["stretches"]["segments"][0]["diagnosis"];
    EXPECT_EQ(d["kind"], "jump") << d;
    EXPECT_NEAR(d["jump_ms"].get<double>(), 40, 3);
    EXPECT_NEAR(d["jump_beat"].get<double>(), 100, 45); // placed to a piece of the song
    run_result text = run({path, "-q"});
    EXPECT_NE(text.out.find("on, the attacks sit 40 ms later: a tempo change or a missing stop"),
              std::string::npos)
        << text.out;

    std::string even = song_of(fresh("even"), clicks(120, 0.5, 90), "#OFFSET:-0.5;\n#BPMS:0=120;\n");
    run_result e = run({even, "--json"});
    nlohmann::json te = first_timing(e.out);
    EXPECT_FALSE(te["stretches"]["examined"].get<bool>());
    EXPECT_TRUE(te["findings"].empty()) << te["findings"];
}

// A chart of `measures` measures whose notes fill the measures from `first`
// to `last` (counted from 0), the rest empty.
std::string chart_with_notes(int measures, int first, int last)
{
    std::string notes;
    for (int m = 0; m < measures; ++m) {
        notes += m ? ",\n" : "";
        notes += m >= first && m <= last ? "1000\n0100\n0010\n0001\n" : "0000\n0000\n0000\n0000\n";
    }
    return "#OFFSET:-0.5;\n#BPMS:0=120;\n#NOTES:\n dance-single:\n :\n Beginner:\n 1:\n "
           "0,0,0,0,0:\n" + notes + ";\n";
}

TEST(Program, AChartInProgressIsMeasuredOverTheWholeSongAndSaysWhereItsNotesEnd)
{
    // 60 s of clicks at 120 BPM from 0.5 s.
    std::vector<float> music = clicks(120, 0.5, 60);
    struct {
        const char *name;
        std::string chart;
        const char *says; // where the notes end, or null for a finished chart
    } cases[] = {
        // Notes in measures 8 to 10 of eleven: they end at beat 44, 22.5 s.
        {"progress", chart_with_notes(11, 8, 10), "The chart's notes end at 0:23 (beat 44), 0:38"},
        // Three measures of notes, twenty empty ones after them.
        {"empty", chart_with_notes(23, 0, 2), "The chart's notes end at 0:07 (beat 12), 0:54"},
        // Two measures of notes.
        {"short", chart_with_notes(2, 0, 1), "The chart's notes end at 0:05 (beat 8), 0:56"},
        // Notes up to 55 s: no word.
        {"finished", chart_with_notes(28, 0, 27), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = song_of(fresh(std::string("notes-") + c.name), music, c.chart);
        run_result r = run({path, "--json"});
        EXPECT_EQ(r.code, 0) << r.err;
        nlohmann::json t = first_timing(r.out);
        EXPECT_EQ(t["beat_count"].get<int>(), 121); // beat -1 at 0.0 s to beat 119 at 60.0 s
        EXPECT_EQ(t["whole_song"].get<bool>(), c.says != nullptr);
        run_result text = run({path, "-q"});
        if (c.says) {
            EXPECT_NE(text.out.find(c.says), std::string::npos) << text.out;
            EXPECT_NE(text.out.find("before its music does (a chart in progress?):\n  measured over "
                                    "the whole song, as its timing goes on."),
                      std::string::npos)
                << text.out;
        } else {
            EXPECT_EQ(text.out.find("notes end"), std::string::npos) << text.out;
        }
    }
}

TEST(Program, AChartLongerThanItsMusicSaysSo)
{
    std::string chart = "#OFFSET:-0.5;\n#BPMS:0=120;\n#NOTES:\n dance-single:\n :\n Beginner:\n 1:\n "
                        "0,0,0,0,0:\n1000\n0000\n0000\n0000\n,\n1000\n0000\n0000\n0000\n;\n";
    // A chart longer than its music says so.
    std::string longer = chart;
    longer.replace(longer.find("1000\n0000\n0000\n0000\n;"), 21,
                   "1000\n0000\n0000\n0000\n" + std::string(20, ',') + "1000\n0000\n0000\n0000\n;");
    std::string lpath = song_of(fresh("long"), clicks(120, 0.5, 20), longer);
    run_result l = run({lpath, "-q"});
    EXPECT_NE(l.out.find("The chart runs"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("longer than its music (20.0 s)"), std::string::npos) << l.out;
}

TEST(Program, BeatsOnTheOffBeatsAreNotCalledInSync)
{
    // Beats from 0.300 s at 140 BPM, off-beats 8 dB quieter: #OFFSET -0.300
    // is right, -0.086 puts the chart's beats half a beat late, on the
    // off-beats, where the shift alone looks in sync.
    std::vector<float> music = beats_and_offbeats(140, 0.3, 30, 8);
    std::string right = song_of(fresh("offbeat-right"), music, "#OFFSET:-0.300;\n#BPMS:0=140;\n");
    std::string half = song_of(fresh("offbeat-half"), music, "#OFFSET:-0.086;\n#BPMS:0=140;\n");

    nlohmann::json r = first_timing(run({right, "--json"}).out);
    EXPECT_TRUE(r["off_beat"]["checked"].get<bool>()) << r;
    EXPECT_FALSE(r["off_beat"]["stronger"].get<bool>()) << r;
    EXPECT_TRUE(r["doubt"].is_null()) << r;

    nlohmann::json h = first_timing(run({half, "--json"}).out);
    // The beats half a beat early (-0.086) or late (-0.514): either way the
    // #OFFSET that puts them on the louder hits (read a little early), with
    // beat 0 on the first of them.
    std::string late = song_of(fresh("offbeat-late"), music, "#OFFSET:-0.514;\n#BPMS:0=140;\n");
    for (const nlohmann::json &t : {h, first_timing(run({late, "--json"}).out)}) {
        EXPECT_TRUE(t["off_beat"]["stronger"].get<bool>()) << t;
        EXPECT_LE(std::fabs(t["choices"][0]["shift_ms"].get<double>()), 3.0) << "in sync by its shift";
        EXPECT_NEAR(t["off_beat"]["offset"].get<double>(), -0.300, 0.003) << t;
    }

    std::string before = read_bytes(half);
    run_result apply = run({half, "-q", "--apply"});
    EXPECT_EQ(apply.code, 1) << apply.out << apply.err;
    EXPECT_EQ(read_bytes(half), before);
    EXPECT_NE(apply.out.find("the chart's beats may be on the off-beats: the attacks half a beat "
                             "later are stronger; #OFFSET " +
                             h["off_beat"]["offset_text"].get<std::string>() +
                             " would put the beats on them"),
              std::string::npos)
        << apply.out;
    EXPECT_NE(apply.out.find("--apply: not written: the chart's beats may be on the off-beats"),
              std::string::npos)
        << apply.out;
    EXPECT_EQ(run({right, "-q", "--apply"}).code, 0);
}

TEST(Program, ThePackTableShowsWhatTheSingleViewFinds)
{
    std::string pack = fresh("findings");
    // A WAV whose header promises 60 s of which 20 s are there.
    song_of(pack + "/damaged", clicks(120, 0.5, 60), "#OFFSET:-0.5;\n#BPMS:0=120;\n");
    {
        std::string wav = read_bytes(pack + "/damaged/song.wav");
        std::ofstream(pack + "/damaged/song.wav", std::ios::binary) << wav.substr(0, 44 + 20 * 44100 * 2);
    }
    song_of(pack + "/progress", clicks(120, 0.5, 60), chart_with_notes(11, 8, 10));
    song_of(pack + "/good", clicks(120, 0.5, 20), "#OFFSET:-0.5;\n#BPMS:0=120;\n");

    run_result single = run({pack + "/damaged/song.sm", "-q"});
    EXPECT_NE(single.out.find("Heard: only 20.0 s of the 60.0 s"), std::string::npos) << single.out;

    run_result r = run({pack, "-q"});
    EXPECT_EQ(r.code, 0) << r.err;
    auto row = [&](const std::string &song) {
        size_t at = r.out.find(song + "/song.sm");
        return at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
    };
    EXPECT_NE(row("damaged").find("in sync; damaged: only 20.0 s of 60.0 s decoded"), std::string::npos)
        << r.out;
    EXPECT_NE(row("progress").find("notes end at 0:23 of 1:00"), std::string::npos) << r.out;
    EXPECT_EQ(row("good").find("; "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n2 songs have findings"), std::string::npos) << r.out;

    nlohmann::json doc = nlohmann::json::parse(run({pack, "--json"}).out);
    EXPECT_EQ(doc["summary"]["with_findings"], 2);
}

TEST(Program, TheMp3TimelineIsSaidOutLoud)
{
    // Hits every quarter second from 0.500 s at 32000 Hz.
    std::string dir = fresh("mp3");
    struct expect {
        const char *name;
        const char *tag;
        double gapless_ms; // how much later a gapless player starts it
    } cases[] = {
        {"info", "Info", (576 + 529 + 1152) / 32.0},
        {"xing", "Xing", (576 + 529) / 32.0},
        {"notag", "none", 0},
    };
    for (const expect &e : cases) {
        SCOPED_TRACE(e.name);
        fs::copy_file(std::string(CLI_FIXTURES) + "/mp3/" + e.name + ".mp3",
                      dir + "/" + e.name + ".mp3");
        std::string sm = dir + "/" + e.name + ".sm";
        std::ofstream(sm) << "#MUSIC:" << e.name << ".mp3;\n#OFFSET:-0.5;\n#BPMS:0=240;\n";
        run_result r = run({sm, "--json"});
        nlohmann::json t = first_timing(r.out);
        const nlohmann::json &m = t["mp3"];
        EXPECT_EQ(m["timeline"], "game");
        EXPECT_EQ(m["tag"], e.tag);
        double shift = t["choices"][0]["shift_ms"];
        if (e.gapless_ms > 0) {
            EXPECT_EQ(m["encoder_delay_samples"], 576);
            EXPECT_NEAR(m["gapless_start_ms"].get<double>(), e.gapless_ms, 1e-9);
            // On a gapless player the attacks sit where the audio has them:
            // 0.500 s, read a little early.
            EXPECT_NEAR(m["gapless_shift_ms"].get<double>(), shift - e.gapless_ms, 1e-9);
            EXPECT_NEAR(m["gapless_shift_ms"].get<double>(), -1.5, 2.0);
        } else {
            EXPECT_TRUE(m["encoder_delay_samples"].is_null());
            EXPECT_TRUE(m["gapless_shift_ms"].is_null());
        }
        run_result text = run({sm, "-q"});
        EXPECT_NE(text.out.find("MP3 timeline: measured as the game plays it"), std::string::npos)
            << text.out;
    }
    run_result info = run({dir + "/info.sm", "-q"});
    EXPECT_NE(info.out.find("encoder delay 576 samples (18.0 ms)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("A gapless player starts it 70.5 ms later"), std::string::npos)
        << info.out;
}

TEST(Program, ACutFileSaysHowMuchWasHeard)
{
    std::string dir = fresh("cut");
    std::string whole = read_bytes(std::string(CLI_FIXTURES) + "/mp3/info.mp3");
    std::ofstream(dir + "/cut.mp3", std::ios::binary) << whole.substr(0, whole.size() * 6 / 10);
    std::ofstream(dir + "/song.sm") << "#MUSIC:cut.mp3;\n#OFFSET:-0.5;\n#BPMS:0=240;\n";
    run_result r = run({dir + "/song.sm", "--json"});
    nlohmann::json t = first_timing(r.out);
    EXPECT_TRUE(t["decoded_short"].get<bool>());
    EXPECT_NEAR(t["expected_duration_s"].get<double>(), 10.1, 0.1);
    run_result text = run({dir + "/song.sm", "-q"});
    EXPECT_NE(text.out.find("Heard: only 6."), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("of the 10.1 s this file holds could be decoded"), std::string::npos)
        << text.out;
}

TEST(Program, AWavTheGameDoesNotPlayGetsAHint)
{
    const struct {
        int format;
        bool hint;
    } cases[] = {
        {0xFFFE, true}, // WAVE_FORMAT_EXTENSIBLE, as ffmpeg and sox write 24-bit audio
        {6, false},     // A-law: refused too, but no converter writes it by accident
    };
    for (const auto &c : cases) {
        std::string dir = fresh("wav24");
        std::ofstream f(dir + "/song.wav", std::ios::binary);
        wav_header(f, c.format, 3, 6);
        f.write("\0\0\0\0\0\0", 6);
        f.close();
        run_result r = run({dir + "/song.wav", "--bpm", "120"});
        EXPECT_EQ(r.code, 1);
        std::string refusal = "a WAV in a format Etterna does not play (" + std::to_string(c.format) + ")";
        EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(refusal + ": convert it to Ogg Vorbis or to 16-bit PCM WAV") !=
                      std::string::npos,
                  c.hint)
            << r.err;
        size_t first = r.err.find("song.wav");
        EXPECT_EQ(r.err.find("song.wav", first + 1), std::string::npos) << "named once: " << r.err;
    }
}

TEST(Program, ThePngMapFramesTheLibrarysBmpPixelForPixel)
{
    std::string dir = fresh("framed");
    std::string path = make_song(dir, "-0.480");
    for (const char *size : {"600x120", "97x31"}) {
        std::string bmp_path = dir + "/map.bmp", png_path = dir + "/map.png";
        ASSERT_EQ(run({path, "--map", bmp_path, "--map-size", size}).code, 0);
        ASSERT_EQ(run({path, "--map", png_path, "--map-size", size}).code, 0);
        std::string bmp = read_bytes(bmp_path);
        ASSERT_GT(bmp.size(), 54u);
        ASSERT_EQ(bmp.substr(0, 2), "BM") << "--map x.bmp stays the library's BMP";
        const unsigned char *b = reinterpret_cast<const unsigned char *>(bmp.data());
        int w = b[18] | b[19] << 8, h = b[22] | b[23] << 8;
        int stride = (3 * w + 3) & ~3;
        auto pixel = [&](int x, int y) { // from the top, as RGB
            const unsigned char *p = b + 54 + static_cast<size_t>(h - 1 - y) * stride + 3 * x;
            return rgb_pixel{p[2], p[1], p[0]};
        };
        EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), size) << "--map-size is the raster's";
        png_pixels png = decode_png(read_bytes(png_path));
        ASSERT_GT(png.width, w);
        ASSERT_GT(png.height, h);
        // Somewhere in the frame, every pixel of the raster.
        int fewest_wrong = w * h;
        for (int y = 0; y + h <= png.height; ++y)
            for (int x = 0; x + w <= png.width; ++x) {
                if (!(png.at(x, y) == pixel(0, 0)))
                    continue;
                int wrong = 0;
                for (int j = 0; j < h && wrong < fewest_wrong; ++j)
                    for (int i = 0; i < w; ++i)
                        wrong += !(png.at(x + i, y + j) == pixel(i, j));
                fewest_wrong = std::min(fewest_wrong, wrong);
            }
        EXPECT_EQ(fewest_wrong, 0) << size;
    }
}

TEST(Program, TheLabelledMapIsLargeEnoughToReadByDefaultAndTheBmpStaysTheLibrarys)
{
    std::string dir = fresh("default-size");
    std::string path = make_song(dir, "-0.480");
    ASSERT_EQ(run({path, "--map", dir + "/map.bmp"}).code, 0);
    ASSERT_EQ(run({path, "--map", dir + "/map.png"}).code, 0);
    std::string bmp = read_bytes(dir + "/map.bmp");
    ASSERT_GT(bmp.size(), 54u);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bmp.data());
    EXPECT_EQ(b[18] | b[19] << 8, 600);
    EXPECT_EQ(b[22] | b[23] << 8, 120);
    // A raster of 1200x300 in its frame: a full band mix's bright band
    // shows there, where 600x120 hides it under the trace.
    png_pixels png = decode_png(read_bytes(dir + "/map.png"));
    EXPECT_GT(png.width, 1200);
    EXPECT_GT(png.height, 300);
    EXPECT_LT(png.width, 1400);
    EXPECT_LT(png.height, 500);
}

TEST(Program, AReportPageForOneChartAndWhenItCannotBeWritten)
{
    std::string dir = fresh("report");
    std::string path = make_song(dir, "-0.480");
    run_result r = run({path, "--report", dir + "/r.html", "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("report: " + dir + "/r.html"), std::string::npos) << r.out;
    std::string page = read_bytes(dir + "/r.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("data:image/png;base64,iVBORw0KGgo"), std::string::npos) << "the map, embedded";
    EXPECT_FALSE(fs::exists(dir + "/map.png")) << "no map file without --map";

    run_result bad = run({path, "--report", dir + "/no/such/folder/r.html", "-q"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("syncprobe: report not written: cannot write " + dir +
                           "/no/such/folder/r.html: No such file or directory"),
              std::string::npos)
        << bad.err;
}

TEST(Program, AReportFolderHoldsThePageAndItsMaps)
{
    // The same title in two packs, in a script and with characters no
    // Windows file name may hold, and a song that fails without a map.
    std::string songs = fresh("report-folder/Songs"), out = fresh("report-folder/out");
    for (const char *pack : {"A", "B"}) {
        std::string chart = make_song(songs + "/" + pack + "/東方: \"<?*|>\"", "-0.480");
        std::ofstream(chart) << "#TITLE:東方: \"<?*|>\";\n#MUSIC:song.wav;\n#OFFSET:-0.480;\n#BPMS:0=120;\n";
    }
    fs::create_directories(songs + "/A/gone");
    std::ofstream(songs + "/A/gone/song.sm") << "#TITLE:Gone;\n#MUSIC:missing.ogg;\n#OFFSET:0;\n#BPMS:0=120;\n";

    // The maps that the page shows, each a PNG of its row, and nothing else.
    auto check = [&](size_t expected_maps) {
        std::string page = read_bytes(out + "/index.html");
        EXPECT_EQ(page.find("data:image"), std::string::npos);
        std::set<std::string> shown;
        for (size_t at = page.find("src=\"maps/"); at != std::string::npos;
             at = page.find("src=\"maps/", at + 1))
            shown.insert(page.substr(at + 10, page.find('"', at + 5) - at - 10));
        std::set<std::string> there;
        for (const auto &e : fs::directory_iterator(out + "/maps")) {
            std::string name = e.path().filename().string();
            there.insert(name);
            EXPECT_EQ(name.find_first_not_of("0123456789abcdef-.png"), std::string::npos) << name;
            EXPECT_GT(decode_png(read_bytes(e.path().string())).width, 1200) << name;
        }
        EXPECT_EQ(there, shown);
        EXPECT_EQ(there.size(), expected_maps);
        std::set<std::string> top;
        for (const auto &e : fs::directory_iterator(out))
            top.insert(e.path().filename().string());
        EXPECT_EQ(top, (std::set<std::string>{"index.html", "maps", REPORT_LOCK})) << "no temporary left";
    };
    // The two songs' maps are the same picture (the path is not on it):
    // both rows show one file. Another #OFFSET in B draws another.
    run_result r = run({songs, "-q", "--report", out + "/"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.out.find("\nreport: " + out + "/index.html\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("missing.ogg"), std::string::npos) << r.err;
    check(1);
    for (const auto &e : fs::directory_iterator(songs + "/B"))
        std::ofstream(e.path().string() + "/song.sm")
            << "#TITLE:東方: \"<?*|>\";\n#MUSIC:song.wav;\n#OFFSET:-0.470;\n#BPMS:0=120;\n";
    r = run({songs, "-q", "--report", out + "/"});
    EXPECT_EQ(r.code, 1) << r.err;
    check(2);

    // Again, over the same folder, named without the separator, one song
    // fewer: its map goes with the page that showed it.
    fs::remove_all(songs + "/B");
    r = run({songs, "-q", "--report", out});
    EXPECT_EQ(r.code, 1) << r.err;
    check(1);

    // While another run holds the folder, a second one stops before
    // measuring and leaves the page and its maps as they were.
    {
        file_lock other;
        std::string why;
        ASSERT_EQ(other.take(out + "/" + REPORT_LOCK, why), file_lock::outcome::held) << why;
        std::string page = read_bytes(out + "/index.html");
        std::set<std::string> maps;
        for (const auto &e : fs::directory_iterator(out + "/maps"))
            maps.insert(e.path().filename().string());
        r = run({songs, "-q", "--report", out + "/"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "syncprobe: --report " + out + ": the folder is in use by another run (" + out +
                             "/" + REPORT_LOCK + " is locked by it): run again when that run is over, "
                             "or give another folder\n");
        EXPECT_EQ(read_bytes(out + "/index.html"), page);
        std::set<std::string> after;
        for (const auto &e : fs::directory_iterator(out + "/maps"))
            after.insert(e.path().filename().string());
        EXPECT_EQ(after, maps);
    }
    // Let go (as when that run ends), the folder is this run's.
    r = run({songs, "-q", "--report", out + "/"});
    EXPECT_EQ(r.code, 1) << r.err;
    check(1);

    // A page's name: one file, the maps inside, as it always was.
    r = run({songs, "-q", "--report", out + "/single.htm"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(read_bytes(out + "/single.htm").find("src=\"data:image/png;base64,"), std::string::npos);
    fs::remove(out + "/single.htm");

    // A file that is no page, and a folder that cannot be made: refused
    // before anything is measured.
    std::ofstream(out + "/notes.txt") << "mine";
    r = run({songs, "-q", "--report", out + "/notes.txt"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "syncprobe: --report " + out + "/notes.txt: that is a file, and no .html page: give a "
                     "page (FILE.html) or a folder (DIR/) for the page and its maps\nRun with --help for "
                     "more information.\n");
    EXPECT_EQ(read_bytes(out + "/notes.txt"), "mine");
    r = run({songs, "-q", "--report", out + "/notes.txt/"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("syncprobe: --report " + out + "/notes.txt/: the folder for the page and its "
                          "maps cannot be made (",
                          0),
              0u)
        << r.err;
}

TEST(Program, TheReportPageShowsTheDecisionApplyWouldTake)
{
    // The song's timing and an Edit chart with timing of its own read one
    // #OFFSET; Edit's delay makes it want another value, so --apply refuses
    // both. The page says so with and without --apply.
    std::string dir = fresh("report-shared");
    std::string path = make_song(dir, "-0.480", 120, "song.ssc");
    std::ofstream(path, std::ios::app)
        << "#NOTEDATA:;\n#DIFFICULTY:Easy;\n#NOTES:\n1000\n;\n"
           "#NOTEDATA:;\n#DIFFICULTY:Edit;\n#BPMS:0=120;\n#DELAYS:0=0.030;\n#NOTES:\n1000\n;\n";
    std::string before = read_bytes(path);
    run_result dry = run({path, "--dry-run", "-q"});
    ASSERT_EQ(dry.code, 1) << dry.out << dry.err;
    EXPECT_NE(dry.out.find("want different values"), std::string::npos) << dry.out;

    for (bool applying : {false, true}) {
        std::vector<std::string> args = {path, "--report", dir + "/r.html", "-q"};
        if (applying)
            args.push_back("--dry-run");
        run_result r = run(args);
        EXPECT_EQ(r.code, applying ? 1 : 0) << r.err;
        std::string page = read_bytes(dir + "/r.html");
        EXPECT_EQ(page.find("write #OFFSET"), std::string::npos) << applying;
        size_t refused = 0;
        for (size_t at = page.find("<tbody class=\"refused\""); at != std::string::npos;
             at = page.find("<tbody class=\"refused\"", at + 1))
            ++refused;
        EXPECT_EQ(refused, 2u) << applying;
        size_t at = page.find("charts that want different values");
        ASSERT_NE(at, std::string::npos) << applying;
        EXPECT_NE(page.find("charts that want different values", at + 1), std::string::npos)
            << "both rows say why";
    }
    EXPECT_EQ(read_bytes(path), before);
}

TEST(Program, WhatIsNotARegularFileIsRefusedUnopened)
{
    std::string dir = fresh("not-regular");
    std::string song = make_song(dir + "/song", "-0.5");
    ASSERT_EQ(mkfifo((dir + "/fifo.sm").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.ogg").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir + "/zero.sm");
    fs::create_symlink("/dev/zero", dir + "/zero.ogg");
    auto chart = [&](const std::string &name, const std::string &music) {
        std::ofstream(dir + "/" + name) << "#MUSIC:" << music << ";\n#OFFSET:-0.5;\n#BPMS:0=120;\n";
        return dir + "/" + name;
    };
    struct {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{dir + "/fifo.sm"}, 2, dir + "/fifo.sm: not a regular file"},
        {{dir + "/zero.sm"}, 2, dir + "/zero.sm: not a regular file"},
        {{dir + "/fifo.ogg", "--bpm", "120"}, 2, dir + "/fifo.ogg: not a regular file"},
        {{dir + "/zero.ogg", "--bpm", "120"}, 2, dir + "/zero.ogg: not a regular file"},
        {{song, dir + "/fifo.sm"}, 2, dir + "/fifo.sm: not a regular file"},
        {{chart("a.sm", "fifo.ogg")}, 1, "#MUSIC: " + dir + "/fifo.ogg: not a regular file"},
        {{chart("b.sm", "zero.ogg")}, 1, "#MUSIC: " + dir + "/zero.ogg: not a regular file"},
        // A file the system calls regular that cannot be read.
        {{chart("c.sm", "/proc/self/mem")}, 1, "cannot read the music file"},
    };
    for (const auto &c : cases) {
        run_result r = run(c.args, 60);
        EXPECT_EQ(r.code, c.code) << c.args[0] << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args[0] << "\n" << r.err;
        EXPECT_EQ(r.err.find("unexpected failure"), std::string::npos) << r.err;
    }
}

TEST(Program, MessagesBlameWhatIsWrong)
{
    std::string dir = fresh("blame");
    std::string song = make_song(dir, "-0.5");
    std::string wav = read_bytes(dir + "/song.wav");
    std::string ogg = read_bytes(std::string(SYNCPROBE_EXAMPLE) + "/drums.ogg");
    std::string mp3 = read_bytes(std::string(CLI_FIXTURES) + "/mp3/info.mp3");
    auto put = [&](const std::string &name, const std::string &bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    };
    auto chart = [&](const std::string &music) {
        std::string name = "on-" + music + ".sm";
        put(name, "#MUSIC:" + music + ";\n#OFFSET:-0.275;\n#BPMS:0=140;\n#NOTES:dance-single:::1:0:\n"
                  "1000\n0000\n0000\n0000\n;\n");
        return dir + "/" + name;
    };
    put("cut.ogg", ogg.substr(0, 1000));
    put("cut100.wav", wav.substr(0, 100));
    put("cut1000.wav", wav.substr(0, 1000));
    put("cut1000.mp3", mp3.substr(0, 1000));
    // A chart of 200000 measures at 120 BPM: over four days.
    std::string measures;
    for (int i = 0; i < 200000; ++i)
        measures += "1000\n0000\n0000\n0000\n,\n";
    put("long.sm", "#MUSIC:song.wav;\n#OFFSET:-0.5;\n#BPMS:0=120;\n#NOTES:dance-single:::1:0:\n" +
                       measures + ";\n");
    // The same chart as UTF-16 (little-endian, with its byte order mark).
    std::string text = read_bytes(song), utf16 = "\xff\xfe";
    for (char c : text)
        utf16 += std::string(1, c) + '\0';
    put("utf16.sm", utf16);
    struct {
        std::string chart;
        std::string says, not_said;
    } cases[] = {
        {chart("cut.ogg"), "the Ogg file is cut or damaged", "out of memory"},
        {chart("cut100.wav"), "the music is empty or cut", "no beat of the chart"},
        {chart("cut1000.wav"), "the music is empty or cut", "no beat of the chart"},
        {chart("cut1000.mp3"), "the music is empty or cut", "no beat of the chart"},
        {dir + "/long.sm", "more than a day: longer than any music", "longer than its music"},
        {dir + "/utf16.sm", "UTF-16", "#OFFSET is missing"},
    };
    for (const auto &c : cases) {
        run_result r = run({c.chart, "-q"});
        EXPECT_EQ(r.code, 1) << c.chart << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.chart << "\n" << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find(c.not_said), std::string::npos) << c.chart << "\n" << r.out << r.err;
    }
}

TEST(Program, ALongFileNameCanBeApplied)
{
    // Names up to the 255 bytes a file system allows; the temporary beside
    // the file must fit too.
    for (size_t length : {240, 250, 255}) {
        std::string dir = fresh("long-name-" + std::to_string(length));
        std::string name = std::string(length - 3, 'n') + ".sm";
        std::string path = make_song(dir, "-0.480", 120, name);
        run_result r = run({path, "--apply", "--no-backup"});
        EXPECT_EQ(r.code, 0) << length << "\n" << r.out << r.err;
        EXPECT_EQ(read_bytes(path).find("-0.480"), std::string::npos) << length;
        // The simfile and its music, no temporary left beside them.
        int files = 0;
        for (const auto &e : fs::directory_iterator(dir))
            files += e.is_regular_file();
        EXPECT_EQ(files, 2) << length;
    }
}

TEST(Program, TheSmBesideAnSscDoesNotStayStale)
{
    std::string dir = fresh("twin");
    std::string ssc = make_song(dir, "-0.480", 120, "song.ssc");
    std::string sm = dir + "/song.sm";
    std::ofstream(sm) << "#MUSIC:song.wav;\n#OFFSET:-0.480;\n#BPMS:0=120;\n";
    // A second name for the twin: it cannot be replaced, so it cannot follow.
    fs::create_hard_link(sm, dir + "/elsewhere.sm");
    run_result first = run({ssc, "--apply", "--no-backup", "-q"});
    EXPECT_EQ(first.code, 1) << first.out << first.err;
    EXPECT_NE(first.err.find("song.sm (the .sm beside it): it has 2 hard links"), std::string::npos)
        << first.err;
    EXPECT_EQ(read_bytes(ssc).find("-0.480"), std::string::npos) << "the .ssc is written";
    EXPECT_NE(read_bytes(sm).find("-0.480"), std::string::npos);

    // The next run finds the .ssc in sync, and says the twin is not.
    run_result look = run({ssc, "-q"});
    EXPECT_EQ(look.code, 0) << look.err;
    EXPECT_NE(look.out.find("song.sm, the .sm beside this .ssc, is out of step with it: its #OFFSET "
                            "is -0.480"),
              std::string::npos)
        << look.out;
    fs::remove(dir + "/elsewhere.sm");
    run_result fix = run({ssc, "--apply", "--no-backup", "-q"});
    EXPECT_EQ(fix.code, 0) << fix.out << fix.err;
    EXPECT_NE(fix.out.find("--apply: left unchanged (in sync); " + sm + " brought back in step"),
              std::string::npos)
        << fix.out;
    std::string ssc_text = read_bytes(ssc), sm_text = read_bytes(sm);
    size_t a = ssc_text.find("#OFFSET:"), b = sm_text.find("#OFFSET:");
    EXPECT_EQ(ssc_text.substr(a, ssc_text.find(';', a) - a), sm_text.substr(b, sm_text.find(';', b) - b));
}

// Three osu! difficulties of the click track (first beat at 0.5 s, 120 BPM):
// Easy and Hard share the music and a red line 20 ms early, Insane's red line
// is 10 ms later than theirs.
std::string make_osu_set(const std::string &dir)
{
    fs::create_directories(dir);
    write_wav(dir + "/song.wav", clicks(120, 0.5, 20));
    const char *names[][2] = {{"Easy", "480"}, {"Hard", "480"}, {"Insane", "490"}};
    for (const auto &n : names)
        write_bytes(dir + "/Clicks [" + n[0] + "].osu",
                    std::string("osu file format v14\r\n\r\n[General]\r\nAudioFilename: song.wav\r\n\r\n"
                                "[Metadata]\r\nTitle:Clicks\r\nVersion:") +
                        n[0] + "\r\n\r\n[TimingPoints]\r\n" + n[1] + ",500,4,2,0,100,1,0\r\n\r\n"
                        "[HitObjects]\r\n256,192," + n[1] + ",1,0,0:0:0:0:\r\n");
    return dir;
}

TEST(Program, DifficultiesSharingTheirTimingAreMeasuredOnceAndWrittenAlike)
{
    std::string pack = fresh("osu-set");
    std::string dir = make_osu_set(pack + "/Clicks");
    const std::string easy = dir + "/Clicks [Easy].osu", hard = dir + "/Clicks [Hard].osu",
                      insane = dir + "/Clicks [Insane].osu";
    const std::string easy_before = read_bytes(easy), hard_before = read_bytes(hard);

    // One row for Easy and Hard, one for Insane, whose timing is its own.
    run_result table = run({pack, "-q"});
    ASSERT_EQ(table.code, 0) << table.err;
    size_t row = table.out.find("Clicks [Easy].osu ");
    ASSERT_NE(row, std::string::npos) << table.out;
    std::string line = table.out.substr(row, table.out.find('\n', row) - row);
    EXPECT_NE(line.find("needs a change; 2 difficulties: Easy, Hard"), std::string::npos) << line;
    EXPECT_NE(table.out.find("Clicks [Insane].osu "), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("Clicks [Hard].osu "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("2 songs: 2 measured, 0 failed"), std::string::npos) << table.out;

    // A file of the two that cannot be written stops both: neither is
    // changed, no backup is left.
    chmod(hard.c_str(), 0444);
    run_result locked = run({pack, "--apply", "--json"});
    chmod(hard.c_str(), 0644);
    EXPECT_EQ(locked.code, 1) << locked.err;
    nlohmann::json doc = nlohmann::json::parse(locked.out);
    const nlohmann::json &refused = doc["songs"][0]["timings"][0]["apply"];
    EXPECT_EQ(refused["state"], "refused");
    EXPECT_EQ(refused["note"], "cannot write " + hard + ": it is read-only (mode 0444); --force writes "
                               "it anyway; none of the song's 2 difficulty files was written");
    EXPECT_EQ(read_bytes(easy), easy_before);
    EXPECT_EQ(read_bytes(hard), hard_before);
    EXPECT_FALSE(fs::exists(easy + ".bak"));
    EXPECT_FALSE(fs::exists(hard + ".bak"));
    fs::remove(insane + ".bak");

    // Written: both files get the one new red line, each its own backup.
    run_result r = run({pack, "--apply", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["songs"].size(), 2u);
    const nlohmann::json &song = doc["songs"][0];
    EXPECT_EQ(song["path"], easy);
    EXPECT_EQ(song["files"], nlohmann::json::array({easy, hard}));
    ASSERT_EQ(song["timings"].size(), 1u);
    const nlohmann::json &t = song["timings"][0];
    EXPECT_EQ(t["charts"], nlohmann::json::array({"Easy", "Hard"}));
    EXPECT_EQ(t["apply"]["state"], "applied");
    EXPECT_EQ(t["apply"]["backups"], nlohmann::json::array({easy + ".bak", hard + ".bak"}));
    std::string red = t["choices"][0]["offset_text"].get<std::string>();
    EXPECT_NEAR(std::stod(red), 500, 3);
    for (const std::string &f : {easy, hard}) {
        std::string want = read_bytes(f + ".bak");
        for (const char *time : {"\r\n480,500", "256,192,480,"}) {
            size_t at = want.find(time);
            ASSERT_NE(at, std::string::npos);
            want.replace(want.find("480", at), 3, red);
        }
        EXPECT_EQ(read_bytes(f), want) << f;
    }
    EXPECT_EQ(read_bytes(easy + ".bak"), easy_before);
    EXPECT_EQ(read_bytes(hard + ".bak"), hard_before);
    EXPECT_EQ(doc["songs"][1]["files"], nlohmann::json::array({insane}));

    // Still one song after the fix, now in sync: nothing more to write.
    run_result again = run({pack, "--apply", "--json", "--no-backup"});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(nlohmann::json::parse(again.out)["songs"][0]["timings"][0]["apply"]["state"], "unchanged");
}
