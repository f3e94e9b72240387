// Songs of synthesized drums whose tempo steps: the map found from the
// audio against the beats they were made on; and songs that must not get
// one (a steady tempo, a tempo that moves).
#include "tempo/find_tempo_changes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "drum_song.h"
#include "reports/tempo_report.h"
#include "tempo/find_tempo.h"
#include "text/text.h"

namespace {

struct song_deleter {
    void operator()(sp_song *s) const { sp_free(s); }
};
using song_ptr = std::unique_ptr<sp_song, song_deleter>;

// The song's tempo found, and its map; `one_tempo_bpm`, when given, stands
// for the reading of one tempo the map starts from.
tempo_result tempo_of(const drum_song_recipe &r, double one_tempo_bpm = 0)
{
    std::string wav = wav_of(render_drums(r), r.rate);
    song_ptr song(sp_decode(wav.data(), static_cast<int>(wav.size())));
    EXPECT_TRUE(song && !sp_error(song.get()));
    if (!song || sp_error(song.get()))
        return tempo_result();
    tempo_result t = find_tempo(song.get(), 15);
    if (one_tempo_bpm > 0 && t.found) {
        t.bpm = one_tempo_bpm;
        t.steady = false;
    }
    find_tempo_changes(song.get(), t, 15);
    return t;
}

struct stepped_case {
    const char *name;
    drum_song_recipe recipe;
    std::vector<timing_entry> map; // the #BPMS the song was made on
    // The one tempo read from the song, as a share of its first tempo. The
    // drums made here are read at it; a fuller kit (a bass on 1 and 3, a
    // kick on the "and" of 3) can leave no one tempo fitting, and the
    // reading at a half or a third.
    double read_as = 0;
};

drum_song_recipe stepped(double bpm, double first_s, std::vector<std::pair<int, double>> steps,
                         int beats, int rate = 44100)
{
    drum_song_recipe r;
    r.bpm = bpm;
    r.first_beat_s = first_s;
    r.steps = steps;
    r.beats = beats;
    r.rate = rate;
    return r;
}

const stepped_case STEPPED[] = {
    {"120 to 150 on a bar line", stepped(120, 0.5, {{96, 150}}, 224), {{0, 120}, {96, 150}}},
    {"128.45 to 141.7 mid-bar", stepped(128.45, 0.25, {{90, 141.7}}, 208),
     {{0, 128.45}, {90, 141.7}}},
    // Each stretch read at half its tempo: a grid of every second beat
    // lacks the beat the tempo changes on (the first step here, and the
    // mid-bar one at 48 kHz).
    {"two rising steps", stepped(120.5, 0.35, {{72, 126.25}, {146, 132.8}}, 232),
     {{0, 120.5}, {72, 126.25}, {146, 132.8}}},
    {"128.45 to 141.7 mid-bar at 48 kHz", stepped(128.45, 0.25, {{90, 141.7}}, 208, 48000),
     {{0, 128.45}, {90, 141.7}}},
    // Wider than the octave the local tempo is read in: the later stretch
    // reads as 80 there, yet its beats are 160's.
    {"100 to 160, a step wider than x1.41", stepped(100, 0.4, {{64, 160}}, 224),
     {{0, 100}, {64, 160}}},
    // Windows read around half the first tempo take the third stretch at
    // a third of its tempo; around a third, every stretch at a third: a
    // grid fitted from those readings at twice them (two thirds of the
    // tempo) never meets its neighbour's on a beat.
    {"120.5, 126.25 from beat 130, 132.8 from beat 258 at 48 kHz, read at half",
     stepped(120.5, 0.35, {{130, 126.25}, {258, 132.8}}, 384, 48000),
     {{0, 120.5}, {130, 126.25}, {258, 132.8}}, 0.5},
    {"128.45, 141.7 from beat 128, back from beat 256, read at a third",
     stepped(128.45, 0.5, {{128, 141.7}, {256, 128.45}}, 384),
     {{0, 128.45}, {128, 141.7}, {256, 128.45}}, 1.0 / 3},
};

TEST(FindTempoChanges, ASongWhoseTempoStepsGetsItsMapWithEveryBeatInPlace)
{
    for (const stepped_case &c : STEPPED) {
        SCOPED_TRACE(c.name);
        tempo_result t = tempo_of(c.recipe, c.read_as * c.map[0].value);
        ASSERT_TRUE(t.found);
        EXPECT_FALSE(t.steady);
        ASSERT_TRUE(t.changes.tried);
        ASSERT_TRUE(t.changes.accepted) << tempo_map_doubt_words(t);
        ASSERT_EQ(t.changes.bpms.size(), c.map.size()) << tempo_bpms_text(t);
        for (size_t i = 0; i < c.map.size(); ++i) {
            EXPECT_EQ(t.changes.bpms[i].beat, c.map[i].beat) << tempo_bpms_text(t);
            EXPECT_NEAR(t.changes.bpms[i].value, c.map[i].value, 0.005) << tempo_bpms_text(t);
        }
        EXPECT_LE(t.spread_ms, 15);
        EXPECT_DOUBLE_EQ(t.bpm, t.changes.bpms[0].value);
        EXPECT_DOUBLE_EQ(t.offset, -t.first_beat_s);
        // Every beat of the map, as a chart started from it holds it, on
        // the beat it was made on. The measurement hears attacks about 2 ms
        // early (see the README's "How early syncprobe hears an attack").
        const timing chart = tempo_timing(t);
        const std::vector<double> truth = drum_beat_times(c.recipe);
        beat_clock clock(chart);
        double worst = 0;
        for (size_t k = 0; k < truth.size(); ++k)
            worst = std::max(worst, std::fabs(clock.time_at(static_cast<double>(k)) - truth[k]));
        EXPECT_LT(worst, 0.005);
    }
}

// A half-time feel is felt at half its tempo, and a felt tempo under the
// charts' range is taken at twice: a song stepping across that edge has one
// stretch felt under it and the next over it. Its map may be written at
// either tempo, but in one for every stretch: a chart that counts one
// stretch's beats at half and the next's whole has every change on the
// wrong beat.
TEST(FindTempoChanges, NeighbouringStretchesAreReadInOneOctave)
{
    const struct {
        const char *name;
        double bpm, then_bpm;
    } cases[] = {
        {"half time, 134 to 146 (felt 67 to 73)", 134, 146},
        {"half time, 146 to 134 (felt 73 to 67)", 146, 134},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        drum_song_recipe r = stepped(c.bpm, 0.5, {{96, c.then_bpm}}, 224);
        r.feel = drum_feel::half_time;
        tempo_result t = tempo_of(r);
        ASSERT_TRUE(t.found);
        ASSERT_TRUE(t.changes.accepted) << tempo_map_doubt_words(t);
        ASSERT_EQ(t.changes.bpms.size(), 2u) << tempo_bpms_text(t);
        const double octave = t.changes.bpms[0].value / c.bpm;
        EXPECT_TRUE(std::fabs(octave - 1) < 0.001 || std::fabs(octave - 0.5) < 0.001)
            << tempo_bpms_text(t);
        EXPECT_NEAR(t.changes.bpms[1].value, c.then_bpm * octave, 0.005) << tempo_bpms_text(t);
        EXPECT_EQ(t.changes.bpms[1].beat, 96 * octave) << tempo_bpms_text(t);
    }
}

TEST(FindTempoChanges, ASteadySongKeepsOneTempo)
{
    drum_song_recipe r = stepped(137.25, 0.613, {}, 192);
    tempo_result t = tempo_of(r);
    ASSERT_TRUE(t.found);
    EXPECT_TRUE(t.steady);
    EXPECT_FALSE(t.changes.tried);
    EXPECT_NEAR(t.bpm, 137.25, 0.005);
    EXPECT_EQ(tempo_bpms_text(t), "0.000=137.250");
}

TEST(FindTempoChanges, ATempoThatMovesGetsNoMapAndSaysSo)
{
    const struct {
        const char *name;
        double bpm, drift_bpm, sway;
    } cases[] = {
        {"a slow drift, 6 BPM every hundred beats", 120, 6, 0},
        {"rubato: the tempo swings by 4 % every 24 beats", 120, 0, 0.04},
        {"rubato: the tempo swings by 3 % every 24 beats", 100, 0, 0.03},
        {"rubato: the tempo swings by 6 % every 24 beats", 120, 0, 0.06},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        drum_song_recipe r = stepped(c.bpm, 0.5, {}, 200);
        r.drift_bpm = c.drift_bpm;
        r.sway = c.sway;
        tempo_result t = tempo_of(r);
        ASSERT_TRUE(t.found);
        EXPECT_FALSE(t.steady);
        EXPECT_TRUE(t.changes.tried);
        EXPECT_FALSE(t.changes.accepted) << tempo_bpms_text(t);
        EXPECT_NE(t.changes.doubt, map_doubt::none);
        EXPECT_NE(tempo_doubt_words(t), "");
        // The reason is the tempo's wandering, with how far the best map
        // (one tempo, as nothing better holds) is from the attacks; the
        // attacks are there, whatever grid misses them.
        const std::string words = tempo_map_doubt_words(t);
        EXPECT_NE(words.find("the tempo wanders"), std::string::npos) << words;
        EXPECT_NE(words.find("one tempo of " + format_number("%.3f BPM", t.bpm)), std::string::npos)
            << words;
        EXPECT_NE(words.find(format_number("spread over %.1f ms", t.spread_ms)), std::string::npos)
            << words;
        EXPECT_EQ(words.find("no attacks"), std::string::npos) << words;
    }
}

} // namespace
