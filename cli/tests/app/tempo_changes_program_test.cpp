// The program on music whose tempo steps: the map it prints and carries in
// --json, the simfile --new-chart starts with it, and --find-tempo against
// a chart that holds one tempo.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "drum_song.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// Drums at 120 BPM from 0.5 s, stepping to 150 on beat 96.
std::string stepped_wav(const std::string &name)
{
    // Each call empties and recreates its own scratch directory, so nothing from an earlier run or
    // from the other test can stay beside the new WAV.
    std::string dir = scratch_path("tempo_changes_program/" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    drum_song_recipe r;
    r.bpm = 120;
    r.first_beat_s = 0.5;
    // The tempo steps to 150 BPM at beat 96. At 120 BPM that beat comes 96 × 0.5 s = 48 s after
    // the first beat, which is 48.5 s into the file. The remaining 128 beats at 150 BPM take 128 ×
    // 0.4 s = 51.2 s more.
    r.steps = {{96, 150}};
    r.beats = 224;
    std::string path = dir + "/drums.wav";
    write_bytes(path, wav_of(render_drums(r), r.rate));
    return path;
}

// This is the exact #BPMS text the program is expected to print and write: beat 0 at 120 and beat
// 96 at 150, each with three decimals.
const char *const MAP = "#BPMS:0.000=120.000,96.000=150.000;";

TEST(TempoChangesProgram, AMusicFileWhoseTempoStepsGetsItsMap)
{
    std::string wav = stepped_wav("plain");
    run_result r = run({wav, "-q"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  tempo:  2 tempos, 120.000 to 150.000 BPM"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    from beat 96 ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("150.000 BPM, on a bar line"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(MAP), std::string::npos) << r.out;
    // ... and the song measured on that map: in sync.
    EXPECT_NE(r.out.find("In sync"), std::string::npos) << r.out;

    run_result j = run({wav, "--json"});
    ASSERT_EQ(j.code, 0) << j.err;
    // Only the first song's tempo object is checked. Its "bpms" value is the same map without the
    // tag and the semicolon.
    const nlohmann::json t = nlohmann::json::parse(j.out)["songs"][0]["tempo"];
    EXPECT_EQ(t["bpms"].get<std::string>(), "0.000=120.000,96.000=150.000") << t.dump();
    EXPECT_FALSE(t["steady"].get<bool>());
    EXPECT_TRUE(t["changes"]["accepted"].get<bool>());
    // There is one stretch per tempo. The second stretch must start on the beat where the step
    // happens.
    ASSERT_EQ(t["changes"]["stretches"].size(), 2u);
    EXPECT_EQ(t["changes"]["stretches"][1]["beat"].get<double>(), 96);
    // The first beat must be within 2.5 ms of the 0.5 s it was rendered at.
    EXPECT_NEAR(t["first_beat_s"].get<double>(), 0.5, 0.0025);
}

TEST(TempoChangesProgram, NewChartHoldsTheMapAndFindTempoSaysWhereAChartDiffers)
{
    std::string wav = stepped_wav("new_chart");
    std::string dir = fs::path(wav).parent_path().string();
    std::string sm = dir + "/drums.sm";
    run_result r = run({wav, "--new-chart", sm, "-q"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::string text = read_bytes(sm);
    EXPECT_NE(text.find(MAP), std::string::npos) << text;
    // The chart that --new-chart wrote is read back, so its map must agree with the music's map.
    run_result same = run({sm, "--find-tempo", "-q"});
    EXPECT_EQ(same.code, 0) << same.out << same.err;
    EXPECT_NE(same.out.find("In sync"), std::string::npos) << same.out;
    EXPECT_NE(same.out.find("the music's tempo map is the chart's: #BPMS:0.000=120.000,96.000=150.000"),
              std::string::npos) << same.out;

    // The chart is overwritten with the same offset but a single tempo. The step at beat 96 is
    // then the one place where --find-tempo must report a difference.
    write_bytes(sm, "#TITLE:t;\n#MUSIC:drums.wav;\n#OFFSET:-0.500;\n#BPMS:0.000=120.000;\n");
    run_result one = run({sm, "--find-tempo", "-q"});
    EXPECT_NE(one.out.find("the music changes tempo (#BPMS:0.000=120.000,96.000=150.000); from beat "
                           "96.000 the music is at 150.000 BPM, the chart says 120.000"),
              std::string::npos) << one.out;
    // The report has to carry this phrase. The other test file shows that even --apply leaves a
    // chart's #BPMS as it was.
    EXPECT_NE(one.out.find("never #BPMS"), std::string::npos) << one.out;
}

} // namespace
