// The program on music without a BPM: the tempo it prints and carries in
// --json, --new-chart, and --find-tempo on a simfile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "drum_song.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// Empties and recreates a scratch directory for one test and returns its path, so files from
// earlier runs cannot affect the checks.
std::string fresh(const std::string &name)
{
    std::string dir = scratch_path("tempo_program/" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Drums at `bpm` from `first_beat_s`, as a WAV file in `dir`.
std::string drums_wav(const std::string &dir, double bpm, double first_beat_s, int beats = 96)
{
    drum_song_recipe r;
    r.bpm = bpm;
    r.first_beat_s = first_beat_s;
    r.beats = beats;
    // The file is always named drums.wav, so a second call into the same directory overwrites it.
    std::string path = dir + "/drums.wav";
    write_bytes(path, wav_of(render_drums(r), r.rate));
    return path;
}

// The number after `key` in `text`, NaN when it is not there.
double number_after(const std::string &text, const std::string &key)
{
    size_t at = text.find(key);
    // strtod reads from just past the key. Digits are not needed there: when none follow, the
    // result is 0, not NaN. NaN means only that the key is absent.
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + key.size(), nullptr);
}

TEST(TempoProgram, AMusicFileWithoutBpmGetsItsTempoAndFirstBeat)
{
    std::string dir = fresh("plain");
    std::string wav = drums_wav(dir, 137.25, 0.613);
    run_result r = run({wav, "-q"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NEAR(number_after(r.out, "#BPMS:0.000="), 137.25, 0.005) << r.out;
    // The offset is the negated first beat, so 0.613 s must come out near -0.613, with 2.5 ms
    // allowed either way.
    EXPECT_NEAR(number_after(r.out, "#OFFSET:"), -0.613, 0.0025) << r.out;
    EXPECT_NE(r.out.find("  tempo:  "), std::string::npos) << r.out;
    // Doubling 137.25 gives 274.5 and halving it gives 68.625. Only the integer part and the point
    // are matched, so the number of decimals does not matter.
    EXPECT_NE(r.out.find("x2 274."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/2 68."), std::string::npos) << r.out;
    // ... and the song measured on that grid: in sync.
    EXPECT_NE(r.out.find("In sync"), std::string::npos) << r.out;

    run_result j = run({wav, "--json"});
    ASSERT_EQ(j.code, 0) << j.err;
    nlohmann::json doc = nlohmann::json::parse(j.out);
    const nlohmann::json &t = doc["songs"][0]["tempo"];
    EXPECT_NEAR(t["bpm"].get<double>(), 137.25, 0.005);
    EXPECT_GT(t["bpm_precision"].get<double>(), 0);
    EXPECT_NEAR(t["first_beat_s"].get<double>(), 0.613, 0.0025);
    // The offset must be exactly minus first_beat_s, with no separate rounding.
    EXPECT_DOUBLE_EQ(t["offset"].get<double>(), -t["first_beat_s"].get<double>());
    // rfind with position 0 tests for a prefix, so the map must start "0.000=137.2".
    EXPECT_EQ(t["bpms"].get<std::string>().rfind("0.000=137.2", 0), 0u) << t.dump();
    EXPECT_TRUE(t["steady"].get<bool>());
    // A reason appears only when no tempo is found, as the silence test below shows.
    EXPECT_FALSE(t.contains("reason"));
    ASSERT_TRUE(t["alternatives"].is_array());
    ASSERT_GE(t["alternatives"].size(), 2u);
    for (const nlohmann::json &a : t["alternatives"]) {
        EXPECT_TRUE(a.contains("bpm") && a.contains("relation") && a.contains("strength")) << a.dump();
    }
}

TEST(TempoProgram, SilenceHasNoTempoAndSaysSo)
{
    std::string dir = fresh("silent");
    std::string wav = dir + "/silence.wav";
    // 44100 × 10 zero samples is ten seconds of silence at 44.1 kHz.
    write_bytes(wav, wav_of(std::vector<float>(44100 * 10, 0.0f), 44100));
    run_result r = run({wav, "-q"});
    // Finding no tempo gives exit code 1, unlike the refused arguments further on, which give 2.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("no tempo: the attacks do not repeat at any tempo from 40 to 300 BPM"),
              std::string::npos) << r.out;
    run_result j = run({wav, "--json"});
    nlohmann::json t = nlohmann::json::parse(j.out)["songs"][0]["tempo"];
    EXPECT_FALSE(t["steady"].get<bool>());
    EXPECT_NE(t["reason"].get<std::string>().find("no tempo"), std::string::npos);
}

TEST(TempoProgram, NewChartIsWrittenOnceAndNeverOverAFile)
{
    std::string dir = fresh("new_chart");
    std::string wav = drums_wav(dir, 120.5, 0.5);
    fs::create_directories(dir + "/Song");
    std::string sm = dir + "/Song/drums.sm";
    run_result r = run({wav, "--new-chart", sm, "-q"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::string text = read_bytes(sm);
    // The chart lies one directory down, so #MUSIC must reach the music relative to the chart. The
    // title is taken from the music file's stem.
    EXPECT_NE(text.find("#MUSIC:../drums.wav;"), std::string::npos) << text;
    EXPECT_NE(text.find("#TITLE:drums;"), std::string::npos) << text;
    EXPECT_NEAR(number_after(text, "#BPMS:0.000="), 120.5, 0.005) << text;
    EXPECT_NEAR(number_after(text, "#OFFSET:"), -0.5, 0.0025) << text;
    EXPECT_NE(r.out.find("new chart: " + sm), std::string::npos) << r.out;

    // The chart it wrote measures in sync with its music.
    run_result check = run({sm, "-q"});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("In sync"), std::string::npos) << check.out;

    // The chart is replaced by foreign bytes. A second --new-chart on the same path must then
    // fail, keep "mine" intact, and leave no other file behind.
    write_bytes(sm, "mine");
    run_result again = run({wav, "--new-chart", sm, "-q"});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("new chart not written: " + sm + ": a file by that name exists already"),
              std::string::npos) << again.err;
    EXPECT_EQ(read_bytes(sm), "mine");
    // The Song directory may hold only drums.sm. A temporary or half-written file left there would
    // fail this check.
    for (const auto &e : fs::directory_iterator(dir + "/Song"))
        EXPECT_EQ(e.path().filename(), "drums.sm") << "left behind: " << e.path();

    struct {
        std::vector<std::string> args;
        const char *says;
    } refused[] = {
        {{wav, "--new-chart", dir + "/x.txt"}, "the new chart is written as .sm or .ssc"},
        {{wav, "--new-chart", dir + "/x.sm", "--bpm", "120"}, "leave out --bpm and --offset"},
        {{sm, "--new-chart", dir + "/x.sm"}, "give one music file"},
    };
    // Each refusal must exit with 2 and name its reason on stderr.
    for (const auto &c : refused) {
        run_result x = run(c.args);
        EXPECT_EQ(x.code, 2) << c.says;
        EXPECT_NE(x.err.find(c.says), std::string::npos) << x.err;
    }
    // None of the refused runs may create the chart it was asked for.
    EXPECT_FALSE(fs::exists(dir + "/x.sm"));
}

TEST(TempoProgram, FindTempoComparesTheMusicWithTheChartsBpms)
{
    std::string dir = fresh("find_tempo");
    drums_wav(dir, 147, 0.5);
    std::string sm = dir + "/song.sm";
    // The chart claims 140 BPM for music rendered at 147, with the right offset, so the difference
    // is only in tempo.
    write_bytes(sm, "#TITLE:t;\n#MUSIC:drums.wav;\n#OFFSET:-0.500;\n#BPMS:0.000=140.000;\n");
    run_result r = run({sm, "--find-tempo", "-q"});
    EXPECT_NE(r.out.find("the music is at 147.0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("BPM; the chart says 140.000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("never #BPMS"), std::string::npos) << r.out;
    run_result applied = run({sm, "--find-tempo", "--apply", "--force", "--no-backup", "-q"});
    std::string text = read_bytes(sm);
    // Even with --apply and --force, the chart's #BPMS stays at 140.
    EXPECT_NE(text.find("#BPMS:0.000=140.000;"), std::string::npos) << text;
}

} // namespace
