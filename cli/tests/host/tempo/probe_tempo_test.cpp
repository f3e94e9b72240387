// A song's tempo from the audio and its listening file take the music its
// measurement decoded: the file is read and decoded once. Shown by taking
// the file away once it is measured.
#include "tempo/probe_tempo.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "drum_song.h"
#include "listen/listening.h"
#include "listen/write_listening.h"
#include "probe.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

// Drums at 120 BPM from 0.5 s, written as `folder`/song.wav; its path.
std::string drums_in(const std::string &folder)
{
    drum_song_recipe r;
    r.rate = 22050;
    r.bpm = 120;
    r.first_beat_s = 0.5;
    r.beats = 160;
    const std::string music = scratch_path(folder + "/song.wav");
    write_bytes(music, wav_of(render_drums(r), r.rate));
    return music;
}

void expect_listening_written(const song_result &s, const std::string &path)
{
    ASSERT_FALSE(s.units.empty());
    const listen_result &l = s.units[0].listen;
    EXPECT_TRUE(l.asked);
    EXPECT_EQ(l.problem, listen_problem::none) << listen_problem_text(l);
    EXPECT_TRUE(fs::exists(path)) << path;
}

TEST(DecodedOnce, ASimfilesTempoAndListeningFileComeFromTheMusicMeasured)
{
    const std::string music = drums_in("decoded-once-simfile");
    const std::string chart = scratch_path("decoded-once-simfile/song.sm");
    write_bytes(chart, "#TITLE:Drums;\n#MUSIC:song.wav;\n#OFFSET:-0.500;\n#BPMS:0.000=120.000;\n");
    const std::string listening = scratch_path("decoded-once-simfile/listen.wav");
    fs::remove(listening);

    decoded_music decoded;
    probe_options opt;
    opt.keep = &decoded;
    song_result s = probe_simfile(chart, opt);
    ASSERT_TRUE(s.error.empty()) << s.error;
    ASSERT_FALSE(s.units.empty());
    ASSERT_TRUE(s.units[0].measurement.measured) << s.units[0].measurement.error;

    // The tempo of the file decoded afresh, for the answer to compare with.
    song_result fresh = s;
    probe_options alone = opt;
    alone.keep = nullptr;
    find_chart_tempo(fresh, alone);
    ASSERT_TRUE(fresh.tempo_asked && fresh.tempo.found);

    fs::remove(music);
    find_chart_tempo(s, opt);
    ASSERT_TRUE(s.tempo_asked) << "the music was read again";
    ASSERT_TRUE(s.tempo.found);
    // The measurement of the chart's beats before does not change it.
    EXPECT_EQ(s.tempo.bpm, fresh.tempo.bpm);
    EXPECT_EQ(s.tempo.first_beat_s, fresh.tempo.first_beat_s);
    EXPECT_EQ(s.tempo.strength, fresh.tempo.strength);
    EXPECT_NEAR(s.tempo.bpm, 120, 0.005);

    listen_request req;
    req.path = listening;
    write_listening(s, req, listening, &decoded);
    expect_listening_written(s, listening);
}

TEST(DecodedOnce, AMusicFilesListeningFileComesFromTheMusicItsTempoWasFoundIn)
{
    const std::string music = drums_in("decoded-once-music");
    const std::string listening = scratch_path("decoded-once-music/listen.wav");
    fs::remove(listening);

    decoded_music decoded;
    probe_options opt;
    opt.keep = &decoded;
    song_result s = probe_tempo(music, opt);
    ASSERT_TRUE(s.error.empty()) << s.error;
    ASSERT_TRUE(s.tempo.found);
    ASSERT_FALSE(s.units.empty());
    ASSERT_TRUE(s.units[0].measurement.measured) << s.units[0].measurement.error;

    fs::remove(music);
    listen_request req;
    req.path = listening;
    write_listening(s, req, listening, &decoded);
    expect_listening_written(s, listening);
}

} // namespace
