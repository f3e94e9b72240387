// sp_measure end to end: entry checks, which beats are taken, the beat
// profiles, the smoothed profile and its peaks, and the behaviour on
// synthesized songs: following a moved grid, finding the true lag, a second
// layer, silence, noise, a wrong tempo, and running out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <vector>

#include "choices.h"
#include "designed_song.h"
#include "failing_alloc.h"
#include "measure.h"
#include "measure_common.h"
#include "onset.h"
#include "synth.h"
#include "test_song.h"

namespace {

const double NaN = std::nan("");
const char TOO_FEW[] = "too few clear attacks on the beats to go by: check the BPM first";

sp_song *synthesized(const synth::song_recipe &recipe)
{
    return song_from_samples(synth::render(recipe), recipe.rate);
}

synth::song_recipe on_grid(synth::shape kind, double lag_ms)
{
    synth::song_recipe recipe;
    recipe.bpm = 150;
    recipe.beats = 64;
    recipe.main.kind = kind;
    recipe.main.lag_ms = lag_ms;
    return recipe;
}

int measure(sp_song *song, const std::vector<double> &beats, double offset)
{
    return sp_measure(song, beats.data(), (int)beats.size(), offset);
}

// ---- comparators and the profile steps -------------------------------------

TEST(Comparators, OrderDoublesUpAndPeaksDown)
{
    const double one = 1, two = 2;
    EXPECT_EQ(cmp_double(&one, &two), -1);
    EXPECT_EQ(cmp_double(&two, &one), 1);
    EXPECT_EQ(cmp_double(&one, &one), 0);
    EXPECT_EQ(cmp_double(&NaN, &one), 0);
    EXPECT_EQ(cmp_double(&one, &NaN), 0);
    const peak high{5, 3.0}, low{-5, 1.0};
    EXPECT_EQ(cmp_peak(&high, &low), -1);
    EXPECT_EQ(cmp_peak(&low, &high), 1);
    EXPECT_EQ(cmp_peak(&low, &low), 0);
}

TEST(SmoothedProfile, RepeatsTheEndValuesAndTakesTheUpperMedian)
{
    double mean[PROFILE_LAGS], smoothed[PROFILE_LAGS];
    for (int k = 0; k < PROFILE_LAGS; k++)
        mean[k] = (double)k * k;
    smooth_profile(mean, smoothed);
    EXPECT_DOUBLE_EQ(smoothed[0], (0.0 + 0.0 + 1.0) / 3);
    EXPECT_DOUBLE_EQ(smoothed[50], (49.0 * 49 + 50.0 * 50 + 51.0 * 51) / 3);
    EXPECT_DOUBLE_EQ(smoothed[200], (199.0 * 199 + 200.0 * 200 + 200.0 * 200) / 3);
    // The 101st of 201 sorted values, whatever their order.
    double shuffled[PROFILE_LAGS];
    for (int k = 0; k < PROFILE_LAGS; k++)
        shuffled[k] = (double)((k * 50) % PROFILE_LAGS);
    EXPECT_EQ(profile_median(shuffled), 100.0);
}

TEST(CandidatePeaks, LocalMaximaWithinTenMillisecondsAboveTheMedian)
{
    double s[PROFILE_LAGS] = {0};
    auto at_lag = [&s](int lag) -> double & { return s[lag + 100]; };
    at_lag(20) = 5;
    at_lag(-20) = 4.5;
    at_lag(-30) = 4;    // -20 is higher and 10 ms away: not a peak
    at_lag(31) = 3;     // 20 is higher but 11 ms away: a peak
    at_lag(50) = 2;     // a flat top: both points are peaks
    at_lag(51) = 2;
    at_lag(-98) = 9;    // never a peak, but hides -97 .. -88
    at_lag(-90) = 1;
    at_lag(98) = 9;
    at_lag(97) = 1;
    peak out[195];
    const int n = candidate_peaks(s, 0.0, out);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(out[0].lag_ms, 20);
    EXPECT_EQ(out[0].height, 5);
    EXPECT_EQ(out[1].lag_ms, -20);
    EXPECT_EQ(out[2].lag_ms, 31);
    EXPECT_EQ(out[3].height, 2);
    EXPECT_EQ(out[4].height, 2);
    EXPECT_EQ(out[3].lag_ms + out[4].lag_ms, 101);
    // Heights are measured from the median; -97 is the first lag that can be
    // a peak.
    at_lag(-98) = 0;
    at_lag(-97) = 6;
    ASSERT_EQ(candidate_peaks(s, 0.5, out), 6);
    EXPECT_EQ(out[0].lag_ms, -97);
    EXPECT_EQ(out[0].height, 5.5);
    // Nothing strictly above the median: no peaks.
    for (double &v : s)
        v = 1;
    EXPECT_EQ(candidate_peaks(s, 1.0, out), 0);
}

// ---- entry checks and accepted beats --------------------------------------

TEST(Measure, RefusesANullSongAndASongThatFailedToDecode)
{
    EXPECT_EQ(sp_measure(nullptr, nullptr, 0, 0.0), -1);
    sp_song *failed = static_cast<sp_song *>(calloc(1, sizeof(sp_song)));
    const char *decode_error = "not a WAV file";
    failed->error = decode_error;
    failed->current_offset = 0.25;
    const double beats[] = {0.0};
    EXPECT_EQ(sp_measure(failed, beats, 1, 1.0), -1);
    EXPECT_EQ(failed->error, decode_error);
    EXPECT_EQ(failed->current_offset, 0.25);
    EXPECT_EQ(failed->beats, nullptr);
    sp_free(failed);
}

struct Acceptance {
    const char *what;
    std::vector<double> given;
    std::vector<double> accepted;
};

TEST(Measure, TakesTheBeatsInsideTheSongInTheGivenOrder)
{
    const Acceptance cases[] = {
        {"a time past the end ends the list", {1.0, 999.0, 2.0}, {1.0}},
        {"NaN and negative times are skipped; the end itself is in",
         {NaN, -0.5, 3.0, NaN, 10.0, 4.0}, {3.0, 10.0, 4.0}},
        {"unsorted and repeated times are kept as given", {5.0, 2.0, 2.0}, {5.0, 2.0, 2.0}},
        {"all negative", {-1.0, -2.0}, {}},
        {"the first already past the end", {10.5, 1.0}, {}},
        {"none", {}, {}},
    };
    for (const Acceptance &c : cases) {
        SCOPED_TRACE(c.what);
        sp_song *song = designed_song(std::vector<float>(10000, 0.0f));  // 10 s
        EXPECT_EQ(measure(song, c.given, 0.0), -1);
        EXPECT_STREQ(sp_error(song), TOO_FEW);
        ASSERT_EQ(song->beat_count, (int)c.accepted.size());
        for (size_t i = 0; i < c.accepted.size(); i++)
            EXPECT_EQ(song->beats[i], c.accepted[i]);
        ASSERT_NE(song->profiles, nullptr);
        if (c.accepted.empty()) {
            for (int k = 0; k < PROFILE_LAGS; k++)
                EXPECT_EQ(song->profiles[k], 0.0f);
        }
        EXPECT_NE(song->local_offset_list, nullptr);
        EXPECT_EQ(song->local_offset_count, 0);
        EXPECT_EQ(sp_choice_count(song), 0);
        sp_free(song);
    }
}

TEST(Measure, ANegativeCountIsOutOfMemory)
{
    sp_song *song = designed_song(std::vector<float>(1000, 0.0f));
    const double beats[] = {0.1};
    EXPECT_EQ(sp_measure(song, beats, -3, 0.0), -1);
    EXPECT_STREQ(sp_error(song), "out of memory");
    EXPECT_EQ(song->beats, nullptr);
    EXPECT_EQ(song->profiles, nullptr);
    EXPECT_EQ(song->local_offset_list, nullptr);
    EXPECT_EQ(song->beat_count, 0);
    sp_free(song);
}

TEST(Measure, EachProfileRowIsScaledToItsOwnLargestValue)
{
    // Beat 0 at 1 s sees a ramp with a top of 40 at +20 ms; beat 1 at 5 s sees
    // silence.
    std::vector<float> curve(6000, 0.0f);
    for (int lag = -100; lag <= 100; lag++)
        curve[1000 + lag] = 0.1f * (lag + 100);
    curve[1000 + 20] = 40.0f;
    sp_song *song = designed_song(curve);
    EXPECT_EQ(measure(song, {1.0, 5.0}, 0.0), -1);
    ASSERT_EQ(song->beat_count, 2);
    for (int k = 0; k < PROFILE_LAGS; k++) {
        EXPECT_EQ(song->profiles[k], curve[900 + k] / 40.0f) << k;
        EXPECT_EQ(song->profiles[PROFILE_LAGS + k], 0.0f) << k;
    }
    sp_free(song);
}

// ---- synthesized songs ------------------------------------------------------

struct Shapes : testing::TestWithParam<synth::shape> {};

// The true lag, the grid moved by a fraction of a beat's width, and the
// chart's offset changed on its own.
TEST_P(Shapes, ChoiceZeroFindsTheLagAndFollowsAMovedGrid)
{
    const double lag = 17.0;
    synth::song_recipe recipe = on_grid(GetParam(), lag);
    sp_song *song = synthesized(recipe);
    const std::vector<double> beats = synth::beat_times(recipe);
    const double offset = 0.1;
    ASSERT_EQ(measure(song, beats, offset), 0) << sp_error(song);
    const double shift = sp_choice_shift(song, 0);
    const double proposed = sp_choice_offset(song, 0);
    // The attack reads a little early (the curve rises as the attack enters
    // its window); a few milliseconds at most.
    printf("[ lead     ] %s: choice 0 shift %.3f ms for a true lag of %.1f ms (lead %.3f ms)\n",
           synth::shape_name(GetParam()), shift, lag, lag - shift);
    EXPECT_NEAR(shift, lag, 3.0);
    EXPECT_NEAR(proposed, offset - shift / 1000, 1e-12);
    EXPECT_LT(sp_choice_spread(song, 0, 0), 0.0 + 1e-9);
    EXPECT_GT(sp_choice_spread(song, 0, 1), 0.0 - 1e-9);
    EXPECT_LT(sp_choice_spread(song, 0, 1) - sp_choice_spread(song, 0, 0), 2.0);
    EXPECT_GT(sp_choice_strength(song, 0), 0.9);

    for (double delta : {0.003, 0.0127, -0.0213, 0.0004}) {
        SCOPED_TRACE(delta);
        std::vector<double> moved(beats);
        for (double &b : moved)
            b += delta;
        ASSERT_EQ(measure(song, moved, offset - delta), 0);
        EXPECT_NEAR(sp_choice_shift(song, 0), shift - 1000 * delta, 0.5);
        EXPECT_NEAR(sp_choice_offset(song, 0), proposed, 0.0005);
    }

    ASSERT_EQ(measure(song, beats, offset), 0);
    const int count = sp_choice_count(song);
    std::vector<double> shifts, offsets;
    for (int i = 0; i < count; i++) {
        shifts.push_back(sp_choice_shift(song, i));
        offsets.push_back(sp_choice_offset(song, i));
    }
    ASSERT_EQ(measure(song, beats, offset + 0.25), 0);
    ASSERT_EQ(sp_choice_count(song), count);
    for (int i = 0; i < count; i++) {
        EXPECT_NEAR(sp_choice_shift(song, i), shifts[i], 1e-9);
        EXPECT_NEAR(sp_choice_offset(song, i), offsets[i] + 0.25, 1e-12);
    }
    sp_free(song);
}

std::string shape_test_name(const testing::TestParamInfo<synth::shape> &info)
{
    std::string name = synth::shape_name(info.param);
    for (char &c : name)
        if (c == ' ')
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Attacks, Shapes,
                         testing::Values(synth::CLICK, synth::NOISE_BURST, synth::KICK),
                         shape_test_name);

// The smoothed mean profile as sp_measure builds it, recomputed here to
// check what a synthesized song offers.
void smoothed_profile(const sp_song *song, double *smoothed)
{
    double mean[PROFILE_LAGS] = {0};
    for (int b = 0; b < song->beat_count; b++)
        for (int k = 0; k < PROFILE_LAGS; k++)
            mean[k] += (float)at(song, (k - 100) / 1000.0 + (song->beats[b] - 0.0015));
    smooth_profile(mean, smoothed);
}

TEST(Measure, ASecondLayerNearlyAsStrongBecomesTheSecondChoice)
{
    // Clicks: a click leaves no tail for the second one to drown in. The
    // flux is log-compressed, so half the amplitude still stands almost as
    // high.
    synth::song_recipe recipe = on_grid(synth::CLICK, -25);
    recipe.second = true;
    recipe.other = recipe.main;
    recipe.other.lag_ms = 45;
    recipe.other.gain = 0.5 * recipe.main.gain;
    sp_song *song = synthesized(recipe);
    ASSERT_EQ(measure(song, synth::beat_times(recipe), 0.0), 0);
    ASSERT_GE(sp_choice_count(song), 2);

    // What the song offers: the second layer's peak stands at least 0.8 as
    // high as the first's, and 70 ms away.
    double s[PROFILE_LAGS];
    smoothed_profile(song, s);
    const double m = profile_median(s);
    const double first = height_at(s, m, sp_choice_shift(song, 0));
    const double second = height_at(s, m, sp_choice_shift(song, 1));
    EXPECT_GE(second, 0.8 * first);
    EXPECT_LT(second, first);

    EXPECT_NEAR(sp_choice_shift(song, 0), -25, 3.0);
    EXPECT_NEAR(sp_choice_shift(song, 1), 45, 3.0);
    EXPECT_GT(sp_choice_strength(song, 0), sp_choice_strength(song, 1));
    EXPECT_GE(sp_choice_strength(song, 1), 0.8 * sp_choice_strength(song, 0));
    sp_free(song);
}

TEST(Measure, SilenceAndNoiseGiveTheTempoHint)
{
    synth::song_recipe recipe = on_grid(synth::CLICK, 0);
    recipe.main.gain = 0.0;
    sp_song *silent = synthesized(recipe);
    EXPECT_EQ(measure(silent, synth::beat_times(recipe), 0.0), -1);
    EXPECT_STREQ(sp_error(silent), TOO_FEW);
    EXPECT_EQ(silent->local_offset_count, 0);
    sp_free(silent);
    for (unsigned seed = 1; seed <= 3; seed++) {
        SCOPED_TRACE(seed);
        recipe.noise = 0.2;
        recipe.seed = seed;
        sp_song *noise = synthesized(recipe);
        EXPECT_EQ(measure(noise, synth::beat_times(recipe), 0.0), -1);
        EXPECT_STREQ(sp_error(noise), TOO_FEW);
        EXPECT_EQ(sp_choice_count(noise), 0);
        EXPECT_TRUE(std::isnan(sp_choice_offset(noise, 0)));
        sp_free(noise);
    }
}

TEST(Measure, AWrongTempoGivesTheHintOrAWideSpread)
{
    // Which of the two each chart tempo gives on this song: close below the
    // true 150 BPM the beats drift through every lag and leave no clear
    // attack; above it the fix still lands, with a spread no one would trust.
    struct Case {
        double bpm;
        bool hint;
    };
    const Case cases[] = {{140.0, true}, {147.0, true}, {152.0, false}, {160.0, false}};
    synth::song_recipe recipe = on_grid(synth::KICK, 10);
    sp_song *song = synthesized(recipe);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bpm);
        synth::song_recipe chart = recipe;
        chart.bpm = c.bpm;
        const int result = measure(song, synth::beat_times(chart), 0.0);
        if (c.hint) {
            EXPECT_EQ(result, -1);
            EXPECT_STREQ(sp_error(song), TOO_FEW);
        } else {
            ASSERT_EQ(result, 0);
            const double width = sp_choice_spread(song, 0, 1) - sp_choice_spread(song, 0, 0);
            printf("[ tempo    ] %.0f BPM chart on a 150 BPM song: %d choices, "
                   "choice 0 spread %.1f .. %.1f ms\n",
                   c.bpm, sp_choice_count(song), sp_choice_spread(song, 0, 0),
                   sp_choice_spread(song, 0, 1));
            EXPECT_GT(width, 20.0);
        }
    }
    sp_free(song);
}

TEST(Measure, BeatsCountedInWholeGroupsOfEight)
{
    synth::song_recipe recipe = on_grid(synth::CLICK, 5);
    sp_song *song = synthesized(recipe);
    std::vector<double> beats = synth::beat_times(recipe);
    for (int count : {0, 7, 8, 15}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(sp_measure(song, beats.data(), count, 0.0), -1);
        EXPECT_STREQ(sp_error(song), TOO_FEW);
        EXPECT_EQ(song->beat_count, count);
        EXPECT_EQ(song->local_offset_count, 0);
    }
    // Four groups are the fewest that can agree.
    EXPECT_EQ(sp_measure(song, beats.data(), 32, 0.0), 0);
    EXPECT_EQ(sp_error(song), nullptr);
    EXPECT_EQ(song->local_offset_count, 4);
    EXPECT_EQ(sp_measure(song, beats.data(), 31, 0.0), -1);
    sp_free(song);
}

TEST(Measure, NaNAndNegativeTimesInTheListChangeNothing)
{
    synth::song_recipe recipe = on_grid(synth::NOISE_BURST, -40);
    sp_song *song = synthesized(recipe);
    std::vector<double> beats = synth::beat_times(recipe);
    ASSERT_EQ(measure(song, beats, 0.0), 0);
    choice clean = song->choices[0];
    std::vector<double> messy;
    for (size_t i = 0; i < beats.size(); i++) {
        messy.push_back(beats[i]);
        if (i % 5 == 0)
            messy.push_back(NaN);
        if (i % 7 == 0)
            messy.push_back(-1.0 - i);
    }
    ASSERT_EQ(measure(song, messy, 0.0), 0);
    EXPECT_EQ(song->beat_count, (int)beats.size());
    EXPECT_EQ(memcmp(&song->choices[0], &clean, sizeof clean), 0);
    // Past the end: the rest of the list is ignored.
    messy.insert(std::find(messy.begin(), messy.end(), beats[40]), 1e6);
    ASSERT_EQ(measure(song, messy, 0.0), 0);
    EXPECT_EQ(song->beat_count, 40);
    EXPECT_EQ(song->local_offset_count, 5);
    sp_free(song);
}

TEST(Measure, AGapLeavesItsGroupsWithoutALocalOffset)
{
    synth::song_recipe recipe = on_grid(synth::KICK, 30);
    recipe.beats = 96;
    const std::vector<double> beats = synth::beat_times(recipe);
    recipe.gap_from = beats[32];
    recipe.gap_to = beats[64];
    sp_song *song = synthesized(recipe);
    ASSERT_EQ(measure(song, beats, 0.0), 0);
    EXPECT_NEAR(sp_choice_shift(song, 0), 30, 3.0);
    ASSERT_EQ(song->local_offset_count, 12);
    for (int g = 0; g < 12; g++) {
        const local_offset &l = song->local_offset_list[g];
        EXPECT_DOUBLE_EQ(l.time, 0.5 * (beats[8 * g] + beats[8 * g + 7]));
        if (g >= 4 && g < 8)
            EXPECT_TRUE(std::isnan(l.offset_ms)) << g;
        else
            EXPECT_NEAR(l.offset_ms, 30, 3.0) << g;
    }
    sp_free(song);
}

TEST(Measure, EachCallReplacesThePreviousResult)
{
    synth::song_recipe recipe = on_grid(synth::CLICK, -8);
    sp_song *song = synthesized(recipe);
    const std::vector<double> beats = synth::beat_times(recipe);
    ASSERT_EQ(measure(song, beats, 0.0), 0);
    const choice first = song->choices[0];
    EXPECT_EQ(measure(song, {}, 0.5), -1);
    EXPECT_STREQ(sp_error(song), TOO_FEW);
    EXPECT_EQ(sp_choice_count(song), 0);
    EXPECT_TRUE(std::isnan(sp_choice_shift(song, 0)));
    EXPECT_EQ(song->current_offset, 0.5);
    EXPECT_EQ(song->beat_count, 0);
    ASSERT_EQ(measure(song, beats, 0.0), 0);
    EXPECT_EQ(sp_error(song), nullptr);
    // The fields, not the padding after the last (a copy need not keep it).
    EXPECT_EQ(memcmp(&song->choices[0], &first, offsetof(choice, kept_count) + sizeof(int)), 0);
    sp_free(song);
}

TEST(Measure, RunningOutOfMemoryLeavesTheSongConsistent)
{
    synth::song_recipe recipe = on_grid(synth::NOISE_BURST, 12);
    recipe.beats = 40;
    sp_song *song = synthesized(recipe);
    const std::vector<double> beats = synth::beat_times(recipe);
    long total;
    {
        failing_alloc::Scope count_only(1 << 20);
        ASSERT_EQ(measure(song, beats, 0.0), 0);
        total = failing_alloc::attempts();
    }
    const choice good = song->choices[0];
    ASSERT_GE(total, 3 + 4 + 4);
    for (long k = 0; k < total; k++) {
        SCOPED_TRACE(k);
        int result;
        {
            failing_alloc::Scope fail(k);
            result = measure(song, beats, 0.0);
        }
        if (k == 0) {  // the beat array
            EXPECT_EQ(song->beats, nullptr);
            EXPECT_EQ(song->profiles, nullptr);
            EXPECT_EQ(song->beat_count, 0);
        } else if (k == 1) {  // the profiles
            EXPECT_NE(song->beats, nullptr);
            EXPECT_EQ(song->profiles, nullptr);
            EXPECT_EQ(song->beat_count, 0);
        } else if (k == 2) {  // the local-offset list
            EXPECT_NE(song->profiles, nullptr);
            EXPECT_EQ(song->beat_count, (int)beats.size());
        }
        if (k < 3) {
            EXPECT_EQ(result, -1);
            EXPECT_STREQ(sp_error(song), "out of memory");
            EXPECT_EQ(song->local_offset_list, nullptr);
            EXPECT_EQ(song->local_offset_count, 0);
            EXPECT_EQ(sp_choice_count(song), 0);
            continue;
        }
        // A fix that cannot get its working memory is a fix not found: the
        // measurement goes on without it and either ends with the hint or
        // finds the same choice another way.
        EXPECT_NE(song->local_offset_list, nullptr);
        if (result == 0) {
            EXPECT_EQ(sp_error(song), nullptr);
            EXPECT_NEAR(sp_choice_shift(song, 0), good.shift_ms, 0.5);
        } else {
            EXPECT_STREQ(sp_error(song), TOO_FEW);
            EXPECT_EQ(sp_choice_count(song), 0);
        }
        if (k < 7) {  // the first fix itself failed: its local offsets are gone
            EXPECT_EQ(song->local_offset_count, 0);
        } else {
            EXPECT_EQ(song->local_offset_count, (int)beats.size() / 8);
        }
    }
    sp_free(song);
}

} // namespace
