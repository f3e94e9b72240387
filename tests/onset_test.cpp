// The onset curve: its size and time axis, its values on simple signals and
// the reading `at` gives at and between its ends.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "failing_alloc.h"
#include "onset.h"
#include "test_song.h"

namespace {

// One expected curve shape: the input rate and sample count, then the frame count and the seconds
// between frames.
struct CurveSize {
    int rate;
    int samples;
    int count;
    double step;
};

TEST(OnsetCurve, CountStartAndStepFollowTheAnalysisRate)
{
    // Here 32001, 44100 and 48000 Hz are halved while 22050 and 32000 are not, and the frame count
    // is (analysis samples - 256) / 32 rounded down: 576 samples at 44100 halve to 288, giving 32
    // / 32 = 1 frame, while 575 halve to 287, giving 31 / 32 = 0.
    const CurveSize cases[] = {
        {44100, 44100, 681, 32.0 / 22050},  // one second, halved
        {44100, 0, 0, 32.0 / 22050},        // empty
        {44100, 575, 0, 32.0 / 22050},      // 287 analysis samples
        {44100, 576, 1, 32.0 / 22050},      // 288
        {22050, 319, 1, 32.0 / 22050},
        {22050, 320, 2, 32.0 / 22050},
        {32000, 32000, (32000 - 256) / 32, 0.001},  // not halved
        {32001, 32001, (16000 - 256) / 32, 32.0 / 16000.5},
        {48000, 48001, (24000 - 256) / 32, 32.0 / 24000},  // odd sample dropped
    };
    for (const CurveSize &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.samples << " samples");
        sp_song *song = song_from_samples(std::vector<float>(c.samples, 0.25f), c.rate);
        // In every case here, even with no frames, the curve has a block.
        ASSERT_NE(song->onsets, nullptr);
        EXPECT_EQ(song->onset_count, c.count);
        EXPECT_DOUBLE_EQ(song->onset_step, c.step);
        EXPECT_DOUBLE_EQ(song->onset_start, 4 * c.step);
        sp_free(song);
    }
}

TEST(OnsetCurve, SilenceIsZeroAndAConstantSignalOnlyStarts)
{
    sp_song *silent = song_from_samples(std::vector<float>(22050, 0.0f), 22050);
    sp_song *constant = song_from_samples(std::vector<float>(22050, 0.5f), 22050);
    // A constant signal's first frame rises from nothing, and every later frame sees the same
    // spectrum as the one before, so its flux is zero. Both songs share a length and rate, so the
    // silent count bounds both.
    ASSERT_GT(constant->onset_count, 3);
    EXPECT_GT(constant->onsets[0], 0.0f);
    for (int f = 0; f < silent->onset_count; f++) {
        EXPECT_EQ(silent->onsets[f], 0.0f);
        if (f > 0) {
            EXPECT_EQ(constant->onsets[f], 0.0f) << f;
        }
    }
    sp_free(silent);
    sp_free(constant);
}

TEST(OnsetCurve, AnAttackRisesWhereItEntersTheWindow)
{
    // Silence, then a tone from sample 4000 on: the flux peaks at the first
    // frames whose window holds the tone, and is small long after.
    std::vector<float> x(22050, 0.0f);
    for (size_t i = 4000; i < x.size(); i++)
        x[i] = 0.5f * (float)std::sin(2 * M_PI * 1000.0 * i / 22050);
    sp_song *song = song_from_samples(x, 22050);
    int best = 0;
    for (int f = 0; f < song->onset_count; f++)
        if (song->onsets[f] > song->onsets[best])
            best = f;
    // Frame f covers samples 32f .. 32f + 255.
    EXPECT_GE(32 * best + 255, 4000);
    // With frame f spanning 32f to 32f + 255, these bounds put the peak at frames 118 to 125.
    EXPECT_LE(32 * best, 4000);
    // The steady tone after the attack leaves the last frame under 1% of the peak.
    EXPECT_LT(song->onsets[song->onset_count - 1], 0.01f * song->onsets[best]);
    sp_free(song);
}

TEST(OnsetCurve, NotANumberSilencesTheFramesItTouchesAndTheNextOne)
{
    std::vector<float> x(22050);
    // The louder sample every 997 keeps neighbouring spectra different, so clean frames have a
    // flux above zero.
    for (size_t i = 0; i < x.size(); i++)
        x[i] = (float)std::sin(0.3 * i) * (i % 997 == 0 ? 1.0f : 0.2f);
    x[5000] = NAN;
    sp_song *song = song_from_samples(x, 22050);
    // Frames 149 .. 156 contain sample 5000; frame 157 compares with NaN.
    for (int f = 149; f <= 157; f++)
        EXPECT_EQ(song->onsets[f], 0.0f) << f;
    // Frame 158 compares two frames without NaN and recovers.
    EXPECT_GT(song->onsets[158], 0.0f);
    sp_free(song);
}

TEST(OnsetCurve, ReadingAtItsEnds)
{
    sp_song *song = song_from_samples(std::vector<float>(22050, 0.0f), 22050);
    ASSERT_GE(song->onset_count, 2);
    for (int f = 0; f < song->onset_count; f++)
        song->onsets[f] = (float)(f + 1);
    const double t0 = song->onset_start, step = song->onset_step;
    const double last = t0 + (song->onset_count - 1) * step;
    // The readable range runs from t0 up to, but not including, the last frame's time. 2.5 steps
    // in reads halfway between 3 and 4, and just before the end the reading reaches the last
    // value, the count.
    EXPECT_EQ(at(song, t0), 1.0);
    EXPECT_EQ(at(song, std::nextafter(t0, 0.0)), 0.0);
    EXPECT_DOUBLE_EQ(at(song, t0 + 2.5 * step), 3.5);
    EXPECT_DOUBLE_EQ(at(song, std::nextafter(last, 0.0)), song->onset_count);
    EXPECT_EQ(at(song, last), 0.0);
    EXPECT_EQ(at(song, 1e300), 0.0);
    EXPECT_EQ(at(song, -1e300), 0.0);
    EXPECT_EQ(at(song, NAN), 0.0);
    sp_free(song);

    sp_song *empty = song_from_samples({}, 44100);
    EXPECT_EQ(empty->onset_count, 0);
    // An empty curve still has one readable zero behind it.
    EXPECT_EQ(empty->onsets[0], 0.0f);
    EXPECT_EQ(at(empty, empty->onset_start), 0.0);
    sp_free(empty);
}

TEST(OnsetCurve, AFailedAllocationWritesNothing)
{
    sp_song *song = song_from_samples(std::vector<float>(1000, 0.1f), 22050);
    // Clearing the curve first lets the failed run show that it leaves these fields null and zero.
    free(song->onsets);
    song->onsets = nullptr;
    song->onset_count = 0;
    song->onset_start = song->onset_step = 0;
    {
        // A limit of zero lets no allocation succeed, so sharp_onsets must report 0.
        failing_alloc::Scope fail(0);
        EXPECT_EQ(sharp_onsets(song), 0);
    }
    EXPECT_EQ(song->onsets, nullptr);
    EXPECT_EQ(song->onset_count, 0);
    EXPECT_EQ(song->onset_step, 0.0);
    sp_free(song);
}

} // namespace
