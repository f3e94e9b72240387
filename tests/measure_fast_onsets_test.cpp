// sp_measure on the fast onset curve and on the straightforward one it
// replaced: the same choices, in the same order, with shifts within 0.01 ms
// and strengths within 1e-4, and the lags the songs were made with found
// among them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "onset_reference.h"
#include "synth.h"
#include "test_song.h"

namespace {

struct Measured {
    int result;
    std::vector<double> shifts, strengths;
};

Measured measure(sp_song *song, const std::vector<double> &beats)
{
    Measured m;
    m.result = sp_measure(song, beats.data(), (int)beats.size(), 0.0);
    for (int i = 0; i < sp_choice_count(song); i++) {
        m.shifts.push_back(sp_choice_shift(song, i));
        m.strengths.push_back(sp_choice_strength(song, i));
    }
    return m;
}

// Measures `song` on its fast curve, then on the straightforward one, and
// compares the choices; frees the song and returns the number of choices.
int expect_same_choices(sp_song *song, const std::vector<double> &beats)
{
    const Measured fast = measure(song, beats);
    swap_in_reference_onsets(song);
    const Measured reference = measure(song, beats);
    sp_free(song);

    EXPECT_EQ(fast.result, 0);
    EXPECT_EQ(fast.result, reference.result);
    EXPECT_EQ(fast.shifts.size(), reference.shifts.size());
    for (size_t i = 0; i < fast.shifts.size() && i < reference.shifts.size(); i++) {
        EXPECT_NEAR(fast.shifts[i], reference.shifts[i], 0.01) << "choice " << i;
        EXPECT_NEAR(fast.strengths[i], reference.strengths[i], 1e-4) << "choice " << i;
    }
    return (int)fast.shifts.size();
}

TEST(MeasureOnFastOnsets, SameChoicesAsOnTheStraightforwardCurve)
{
    std::vector<synth::song_recipe> songs;
    synth::song_recipe two;  // two layers of clicks: two choices at least
    two.bpm = 150;
    two.beats = 64;
    two.main.lag_ms = -25;
    two.second = true;
    two.other = two.main;
    two.other.lag_ms = 45;
    two.other.gain = 0.25;
    songs.push_back(two);

    synth::song_recipe kicks;  // kicks and off-beat hats in noise, 48 kHz
    kicks.rate = 48000;
    kicks.bpm = 174;
    kicks.beats = 96;
    kicks.main.kind = synth::KICK;
    kicks.main.lag_ms = 12;
    kicks.second = true;
    kicks.other.kind = synth::NOISE_BURST;
    kicks.other.lag_ms = -60;
    kicks.other.gain = 0.3;
    kicks.offbeat_gain = 0.2;
    kicks.jitter_ms = 3;
    kicks.noise = 0.02;
    songs.push_back(kicks);

    synth::song_recipe snares;  // noise bursts, 32 kHz (not halved), gaps
    snares.rate = 32000;
    snares.bpm = 95;
    snares.beats = 48;
    snares.main.kind = synth::NOISE_BURST;
    snares.main.lag_ms = 70;
    snares.missing = 0.2;
    snares.swing = 0.1;
    snares.offbeat_gain = 0.4;
    songs.push_back(snares);

    synth::song_recipe odd = kicks;  // 22050 Hz, an odd tempo, a silent gap
    odd.rate = 22050;
    odd.bpm = 137.5;
    odd.gap_from = 8;
    odd.gap_to = 14;
    odd.seed = 7;
    odd.beats = 64;
    songs.push_back(odd);

    int choices = 0;
    for (const synth::song_recipe &recipe : songs) {
        SCOPED_TRACE(testing::Message() << recipe.rate << " Hz, " << recipe.bpm << " BPM, "
                                        << synth::shape_name(recipe.main.kind));
        sp_song *song = song_from_samples(synth::render(recipe), recipe.rate);
        const std::vector<double> beats = synth::beat_times(recipe);
        // Against the truth as well, not only against each other: choice 0
        // on the fast curve is one of the lags the song's layers were made
        // with (read a little early, as every attack is).
        const Measured fast = measure(song, beats);
        ASSERT_FALSE(fast.shifts.empty());
        std::vector<double> lags = {recipe.main.lag_ms};
        if (recipe.second)
            lags.push_back(recipe.other.lag_ms);
        bool found = false;
        for (double lag : lags)
            found = found || std::fabs(fast.shifts[0] - lag) <= 3.0;
        EXPECT_TRUE(found) << "choice 0 at " << fast.shifts[0] << " ms";
        choices += expect_same_choices(song, beats);
    }
    // More choices than songs: the order is compared too.
    EXPECT_GT(choices, (int)songs.size());
}

TEST(MeasureOnFastOnsets, SameChoicesOnADecodedSong)
{
    // The bundled example: drums at 140 BPM, beat 0 at 0.275 s by its chart.
    const std::vector<unsigned char> bytes = read_fixture("../../example/drums.ogg");
    sp_song *song = sp_decode(bytes.data(), (int)bytes.size());
    ASSERT_EQ(sp_error(song), nullptr);
    std::vector<double> beats;
    for (int i = 0; i < 46; i++)
        beats.push_back(0.275 + i * 60.0 / 140.0);
    EXPECT_GE(expect_same_choices(song, beats), 1);
}

} // namespace
