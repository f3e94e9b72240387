// The choices: height of the smoothed profile at a shift, the rules for
// further choices, the normaliser, the ranking, the error, and the readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "choices.h"
#include "designed_song.h"
#include "failing_alloc.h"

namespace {

const char TOO_FEW[] = "too few clear attacks on the beats to go by: check the BPM first";

TEST(HeightAt, ClampsInterpolatesAndNeverGoesBelowZero)
{
    double s[PROFILE_LAGS];
    for (int k = 0; k < PROFILE_LAGS; k++)
        s[k] = (double)k * k;
    const double m = 1000;
    EXPECT_EQ(height_at(s, m, -150), 0.0);  // S[0] - m < 0
    EXPECT_EQ(height_at(s, m, 0), 10000 - m);
    EXPECT_EQ(height_at(s, m, 0.5), (10000 + 10201) / 2.0 - m);
    EXPECT_EQ(height_at(s, m, -66.75), 33 * 33 + 0.25 * (34 * 34 - 33 * 33) - m);
    EXPECT_EQ(height_at(s, m, 99.5), (199 * 199 + 200 * 200) / 2.0 - m);
    EXPECT_EQ(height_at(s, m, 100), 40000 - m);
    EXPECT_EQ(height_at(s, m, 250), 40000 - m);
    for (int k = 0; k < PROFILE_LAGS; k++)
        s[k] = 500 - k;
    EXPECT_EQ(height_at(s, 0, -150), 500);
    EXPECT_EQ(height_at(s, 0, -100), 500);
    EXPECT_EQ(height_at(s, 0, -100.25), 500);
    EXPECT_EQ(height_at(s, 0, -INFINITY), 500);
    EXPECT_EQ(height_at(s, 0, INFINITY), 300);
    EXPECT_EQ(height_at(s, 0, NAN), 0.0);
}

TEST(CmpChoice, PutsTheStrongestFirst)
{
    choice a{}, b{};
    a.strength = 0.9;
    b.strength = 0.4;
    EXPECT_EQ(cmp_choice(&a, &b), -1);
    EXPECT_EQ(cmp_choice(&b, &a), 1);
    EXPECT_EQ(cmp_choice(&a, &a), 0);
}

TEST(ChoiceReaders, GiveNaNOutsideTheChoices)
{
    sp_song *song = static_cast<sp_song *>(calloc(1, sizeof(sp_song)));
    song->choice_count = 2;
    for (int i = 0; i < 3; i++)
        song->choices[i] = choice{1.5 + i, 10.0 * i, 1.0 - 0.25 * i, -1.0 - i, 2.0 + i, 7};
    EXPECT_EQ(sp_choice_count(song), 2);
    EXPECT_EQ(sp_choice_offset(song, 1), 2.5);
    EXPECT_EQ(sp_choice_shift(song, 1), 10.0);
    EXPECT_EQ(sp_choice_strength(song, 1), 0.75);
    EXPECT_EQ(sp_choice_spread(song, 1, 0), -2.0);
    EXPECT_EQ(sp_choice_spread(song, 1, 1), 3.0);
    EXPECT_EQ(sp_choice_spread(song, 1, 2), 3.0);
    EXPECT_EQ(sp_choice_spread(song, 1, -1), 3.0);
    for (int index : {-1, 2, 3, 1 << 30}) {
        EXPECT_TRUE(std::isnan(sp_choice_offset(song, index)));
        EXPECT_TRUE(std::isnan(sp_choice_shift(song, index)));
        EXPECT_TRUE(std::isnan(sp_choice_strength(song, index)));
        EXPECT_TRUE(std::isnan(sp_choice_spread(song, index, 0)));
        EXPECT_TRUE(std::isnan(sp_choice_spread(song, index, 1)));
    }
    EXPECT_EQ(sp_choice_count(nullptr), 0);
    EXPECT_TRUE(std::isnan(sp_choice_offset(nullptr, 0)));
    EXPECT_TRUE(std::isnan(sp_choice_shift(nullptr, 0)));
    EXPECT_TRUE(std::isnan(sp_choice_strength(nullptr, 0)));
    EXPECT_TRUE(std::isnan(sp_choice_spread(nullptr, 0, 1)));
    sp_free(song);
}

// A designed song whose every beat (500 ms apart) carries attacks at the
// given lags, with a local-offset list as the first half of sp_measure leaves
// it. A fix started at any of the lags finds that lag, as the others are
// more than 60 ms away.
struct stage {
    std::vector<double> beats;
    sp_song *song;
    double smoothed[PROFILE_LAGS] = {0};
    std::vector<peak> peaks;

    stage(const std::vector<std::pair<int, float>> &attacks, int beat_count = 48,
          int tail_ms = 400)
    {
        beats = grid(beat_count, 200, 500);
        std::vector<float> curve(200 + (beat_count - 1) * 500 + tail_ms, 0.0f);
        for (const auto &a : attacks)
            mark(curve, beats, a.first, a.second);
        song = designed_song(curve);
        song->local_offset_list =
            static_cast<local_offset *>(malloc((beat_count / 8 + 1) * sizeof(local_offset)));
        song->local_offset_count = -1;
    }
    ~stage() { sp_free(song); }
    // A peak of the smoothed profile (whose median is 0) at a lag.
    void peak_at(double lag, double height)
    {
        smoothed[(int)lag + 100] = height;
        peaks.push_back(peak{lag, height});
    }
    void height_at_zero(double height) { smoothed[100] = height; }
    int run()
    {
        return make_choices(song, beats.data(), (int)beats.size(), smoothed, 0.0,
                            peaks.data(), (int)peaks.size());
    }
    long attempts()
    {
        failing_alloc::Scope count_only(1 << 20);
        run();
        return failing_alloc::attempts();
    }
    std::vector<double> shifts() const
    {
        std::vector<double> s;
        for (int i = 0; i < sp_choice_count(song); i++)
            s.push_back(std::round(sp_choice_shift(song, i) * 1e6) / 1e6);
        return s;
    }
};

const std::vector<std::pair<int, float>> THREE = {{-70, 5}, {0, 10}, {70, 5}};

TEST(MakeChoices, FurtherPeaksQualifyFromFourFifthsOfTheFirstChoicesHeight)
{
    stage at_share(THREE);
    at_share.height_at_zero(10);
    at_share.peak_at(70, 8);  // exactly 0.8 x 10
    ASSERT_EQ(at_share.run(), 0);
    EXPECT_EQ(at_share.shifts(), (std::vector<double>{0, 70}));
    EXPECT_DOUBLE_EQ(sp_choice_strength(at_share.song, 0), 1.0);
    EXPECT_DOUBLE_EQ(sp_choice_strength(at_share.song, 1), 0.8);
    EXPECT_EQ(sp_error(at_share.song), nullptr);

    stage below(THREE);
    below.height_at_zero(10);
    below.peak_at(70, 7.99);
    ASSERT_EQ(below.run(), 0);
    EXPECT_EQ(below.shifts(), (std::vector<double>{0}));
}

TEST(MakeChoices, PeaksWithinTenMillisecondsOfAChoiceAreNotTried)
{
    stage none(THREE);
    none.height_at_zero(10);
    const long base = none.attempts();
    EXPECT_EQ(base, 8);  // the first fix and one settling pass

    stage at_ten(THREE);
    at_ten.height_at_zero(10);
    at_ten.peak_at(10, 9);
    at_ten.peak_at(-10, 9);
    EXPECT_EQ(at_ten.attempts(), base);

    // 10.5 ms away it is tried, and its fix lands back on 0: dropped.
    stage beyond(THREE);
    beyond.height_at_zero(10);
    beyond.peaks.push_back(peak{10.5, 9});
    EXPECT_GT(beyond.attempts(), base);
    EXPECT_EQ(beyond.shifts(), (std::vector<double>{0}));
}

TEST(MakeChoices, AtMostThreeChoicesAndNoPeakTriedAfterTheThird)
{
    stage three(THREE);
    three.height_at_zero(10);
    three.peak_at(70, 9);
    three.peak_at(-70, 9);
    const long tried = three.attempts();
    EXPECT_EQ(three.shifts().size(), 3u);

    stage four(THREE);
    four.height_at_zero(10);
    four.peak_at(70, 9);
    four.peak_at(-70, 9);
    four.peak_at(35, 9);
    EXPECT_EQ(four.attempts(), tried);
    EXPECT_EQ(sp_choice_count(four.song), 3);
}

TEST(MakeChoices, StrengthsAreRelativeToTheHighestChoiceOrPeak)
{
    // The highest peak, at 40, settles onto the choice at 0 and is dropped,
    // but it still sets the scale.
    stage s(THREE);
    s.height_at_zero(10);
    s.peak_at(40, 12);
    s.peak_at(70, 8);
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(s.shifts(), (std::vector<double>{0, 70}));
    EXPECT_DOUBLE_EQ(sp_choice_strength(s.song, 0), 10.0 / 12);
    EXPECT_DOUBLE_EQ(sp_choice_strength(s.song, 1), 8.0 / 12);

    // A further choice stronger than the first comes first.
    stage later(THREE);
    later.height_at_zero(10);
    later.peak_at(70, 15);
    ASSERT_EQ(later.run(), 0);
    EXPECT_EQ(later.shifts(), (std::vector<double>{70, 0}));
    EXPECT_DOUBLE_EQ(sp_choice_strength(later.song, 0), 1.0);
    EXPECT_DOUBLE_EQ(sp_choice_strength(later.song, 1), 10.0 / 15);
}

TEST(MakeChoices, WithoutPeaksTheOneChoiceIsScaledByTheFloor)
{
    const double heights[] = {5, 1e-9, 5e-10, 0};
    const double strengths[] = {1, 1, 0.5, 0};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(heights[i]);
        stage s(THREE);
        s.height_at_zero(heights[i]);
        ASSERT_EQ(s.run(), 0);
        ASSERT_EQ(sp_choice_count(s.song), 1);
        EXPECT_DOUBLE_EQ(sp_choice_strength(s.song, 0), strengths[i]);
        // The first fix's local offsets stay for the map.
        EXPECT_EQ(s.song->local_offset_count, 6);
    }
}

TEST(MakeChoices, WhenTheFirstFixFailsTheHighestPeakIsTried)
{
    // Attacks 80 ms after the beats: the fix at 0 sees none of them.
    stage found({{80, 5}});
    found.peak_at(80, 3);
    ASSERT_EQ(found.run(), 0);
    EXPECT_EQ(found.shifts(), (std::vector<double>{80}));
    EXPECT_EQ(found.song->local_offset_count, 0);

    stage wrong_peak({{80, 5}});
    wrong_peak.peak_at(-30, 3);
    wrong_peak.peak_at(80, 2);  // lower: never tried as the first choice
    EXPECT_EQ(wrong_peak.run(), -1);
    EXPECT_STREQ(sp_error(wrong_peak.song), TOO_FEW);
    EXPECT_EQ(sp_choice_count(wrong_peak.song), 0);
    EXPECT_EQ(wrong_peak.song->local_offset_count, 0);

    stage no_peak({{80, 5}});
    EXPECT_EQ(no_peak.run(), -1);
    EXPECT_STREQ(sp_error(no_peak.song), TOO_FEW);
    EXPECT_EQ(no_peak.song->local_offset_count, 0);
}

TEST(MakeChoices, ACurrentOffsetThatIsNotANumberIsRefused)
{
    // The fix at the peak would yield an offset and shift that are not
    // numbers; such a fix is no fix, so the measurement fails by both paths
    // instead of proposing NaN (or reaching the profile's index unchecked).
    stage s({{80, 5}});
    s.song->current_offset = NAN;
    s.peak_at(80, 3);
    EXPECT_EQ(s.run(), -1);
    EXPECT_STREQ(sp_error(s.song), TOO_FEW);
    EXPECT_EQ(sp_choice_count(s.song), 0);
}

TEST(MakeChoices, AFailedSettlingKeepsTheFirstFixsLocalOffsets)
{
    // 32 beats, attacks 50 ms after them, and the song ends 30 ms after the
    // last beat: at shift 50 the last beat falls past the end, leaving three
    // groups, too few for a fix.
    stage s({{50, 5}}, 32, 31);
    s.peak_at(50, 3);
    EXPECT_EQ(s.run(), -1);
    EXPECT_STREQ(sp_error(s.song), TOO_FEW);
    EXPECT_EQ(sp_choice_count(s.song), 0);
    EXPECT_EQ(s.song->local_offset_count, 4);
    EXPECT_DOUBLE_EQ(s.song->local_offset_list[3].offset_ms, 50);
}

} // namespace
