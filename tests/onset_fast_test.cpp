// The fast onset curve against the straightforward one it replaces, at every
// vector level the processor offers, on synthesized signals that reach every
// branch of the fast path and on decoded files. Every value is within 1e-5
// relative or 1e-6 absolute, whichever is larger, of the straightforward
// curve with its transform kept in double (the float stages of the one
// rounded after every stage alone differ from that by more), or equal to the
// rounded one: blocks with samples that are not finite or are huge take its
// very arithmetic. The levels agree with each other exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "onset.h"
#include "onset_reference.h"
#include "test_song.h"

namespace {

struct Signal {
    std::string name;
    int rate;
    std::vector<float> samples;
};

const int ROUNDED = -1;    // the straightforward curve, float stages
const int UNROUNDED = -2;  // the straightforward curve, double stages

// The curve of `samples` at `level`, or the straightforward one.
std::vector<float> curve(const std::vector<float> &samples, int rate, int level,
                         double *start = nullptr, double *step = nullptr)
{
    sp_song *song = static_cast<sp_song *>(calloc(1, sizeof(sp_song)));
    song->samples = const_cast<float *>(samples.data());
    song->sample_count = static_cast<int>(samples.size());
    song->sample_rate = rate;
    const int ok = level == ROUNDED     ? reference_sharp_onsets(song)
                   : level == UNROUNDED ? reference_sharp_onsets_unrounded(song)
                                        : sharp_onsets_at_level(song, level);
    EXPECT_EQ(ok, 1);
    std::vector<float> out(song->onsets, song->onsets + song->onset_count);
    if (start)
        *start = song->onset_start;
    if (step)
        *step = song->onset_step;
    free(song->onsets);
    free(song);
    return out;
}

// With `rounded_only`, every value must equal the float-stage curve: for
// signals whose every frame takes the definition's own arithmetic.
void expect_same_curve(const Signal &s, bool rounded_only = false)
{
    double ref_start, ref_step;
    const std::vector<float> ref = curve(s.samples, s.rate, ROUNDED, &ref_start, &ref_step);
    const std::vector<float> exact = curve(s.samples, s.rate, UNROUNDED);
    ASSERT_EQ(exact.size(), ref.size());
    for (int level = 0; level <= onset_best_level(); level++) {
        SCOPED_TRACE(testing::Message() << s.name << ", level " << level);
        double start, step;
        const std::vector<float> fast = curve(s.samples, s.rate, level, &start, &step);
        EXPECT_EQ(start, ref_start);
        EXPECT_EQ(step, ref_step);
        ASSERT_EQ(fast.size(), ref.size());
        int wrong = 0;
        for (size_t f = 0; f < ref.size(); f++) {
            const double allowed = std::max(1e-5 * std::fabs(exact[f]), 1e-6);
            const bool close = fast[f] == ref[f]
                               || (!rounded_only && std::isfinite(exact[f])
                                   && std::fabs((double)fast[f] - exact[f]) <= allowed);
            if (!close && wrong++ < 5)
                ADD_FAILURE() << "frame " << f << ": " << fast[f] << " against " << exact[f]
                              << " (float stages " << ref[f] << ")";
        }
        EXPECT_EQ(wrong, 0);
        if (level > 0) {
            // Every level does the same arithmetic in its lanes.
            const std::vector<float> plain = curve(s.samples, s.rate, 0);
            EXPECT_EQ(0, memcmp(fast.data(), plain.data(), fast.size() * sizeof(float)))
                << "differs from the plain lanes";
        }
    }
}

std::vector<float> noise(size_t n, float amplitude, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    std::vector<float> x(n);
    for (float &v : x)
        v = u(gen);
    return x;
}

// Drum-like: decaying noise bursts on a beat grid over a quiet tone.
std::vector<float> drums(size_t n, int rate, double bpm, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<float> x(n);
    const double beat = 60.0 / bpm;
    for (size_t i = 0; i < n; i++) {
        const double t = (double)i / rate;
        const double since = std::fmod(t, beat);
        const double hit = std::exp(-since * 40) * u(gen) * 0.8;
        const double kick = std::exp(-since * 25) * std::sin(2 * M_PI * 60 * since) * 0.6;
        const double pad = 0.05 * std::sin(2 * M_PI * 220 * t) + 0.03 * std::sin(2 * M_PI * 331 * t);
        x[i] = (float)(hit + kick + pad);
    }
    return x;
}

TEST(FastOnsetCurve, EqualsTheStraightforwardCurve)
{
    std::vector<Signal> signals;
    signals.push_back({"noise 44100, odd length", 44100, noise(2 * 44100 + 1, 0.5f, 1)});
    signals.push_back({"drums 44100", 44100, drums(3 * 44100, 44100, 128, 2)});
    signals.push_back({"drums 48000", 48000, drums(2 * 48000 + 77, 48000, 174, 3)});
    signals.push_back({"drums 32000 (not halved)", 32000, drums(32000 * 2 + 5, 32000, 90, 4)});
    signals.push_back({"drums 32001 (halved)", 32001, drums(32001 + 3, 32001, 140, 5)});
    signals.push_back({"silence", 44100, std::vector<float>(44100, 0.0f)});

    std::vector<float> tones(22050 * 2);
    for (size_t i = 0; i < tones.size(); i++)
        tones[i] = (float)(0.4 * std::sin(2 * M_PI * 440.0 * i / 22050)
                           + 0.2 * std::sin(2 * M_PI * 5000.0 * i / 22050 + 1.0));
    signals.push_back({"tones 22050", 22050, tones});

    std::vector<float> clicks(44100 * 2, 0.0f);
    for (size_t i = 1000; i < clicks.size(); i += 7919)
        clicks[i] = (i / 7919) % 2 ? 1.0f : -0.7f;
    signals.push_back({"clicks", 44100, clicks});

    // Amplitudes over many decades: the tiny, small, ordinary and very
    // large arguments of log1p, and bins that are exactly zero.
    std::vector<float> decades = noise(44100 * 2, 1.0f, 6);
    for (size_t i = 0; i < decades.size(); i++)
        decades[i] *= (float)std::pow(10.0, -14.0 + 36.0 * (double)i / decades.size());
    signals.push_back({"1e-14 to 1e22", 44100, decades});

    for (const Signal &s : signals)
        expect_same_curve(s);
}

TEST(FastOnsetCurve, EqualsTheStraightforwardCurveOnDecodedMp3)
{
    for (const char *name : {"mp3/cbr_stereo.mp3", "mp3/vbr_stereo.mp3", "mp3/mono.mp3",
                             "mp3/mpeg2_mono.mp3", "mp3/mpeg25_stereo.mp3"}) {
        const std::vector<unsigned char> bytes = read_fixture(name);
        sp_song *song = sp_decode(bytes.data(), (int)bytes.size());
        ASSERT_NE(song, nullptr);
        ASSERT_EQ(sp_error(song), nullptr) << name;
        std::vector<float> samples(song->samples, song->samples + song->sample_count);
        expect_same_curve({name, song->sample_rate, samples});
        sp_free(song);
    }
}

TEST(FastOnsetCurve, FrameCountsAroundTheBlockOfEight)
{
    // 1, 7, 8, 9, 15, 16 and 17 frames at 22050 Hz (no halving): the last
    // block is partly past the curve's end and must not spill into it.
    for (int frames : {1, 7, 8, 9, 15, 16, 17}) {
        const int n = 256 + 32 * frames + 31;
        expect_same_curve({"frames " + std::to_string(frames), 22050, noise(n, 0.3f, frames)});
    }
}

TEST(FastOnsetCurve, SoundsBetweenDigitalSilence)
{
    // Frames of zeros only skip their transforms; a frame with one sample
    // that is not zero, wherever it is in its window, does not. Silences
    // of many lengths put the edges at every place in the block of eight,
    // so that groups of frames are silent in all, some or none of their
    // lanes; a lone sample near either end of a window, and -0 (a zero
    // too), make the edges sharp.
    std::vector<float> x(44100, 0.0f);
    const std::vector<float> burst = noise(x.size(), 0.5f, 8);
    size_t at = 300;
    for (int gap = 1; at < x.size(); gap++) {
        const size_t length = 40 + 37 * (gap % 9);
        for (size_t i = at; i < at + length && i < x.size(); i++)
            x[i] = burst[i];
        at += length + 97 * gap;
    }
    x[40001] = 0.25f;
    x[40777] = -1e-30f;
    for (size_t i = 41000; i < 43000; i += 2)
        x[i] = -0.0f;
    expect_same_curve({"silences", 44100, x});
    expect_same_curve({"silences, halved", 48000, x});
}

TEST(FastOnsetCurve, NotANumberInfinityAndHugeSamples)
{
    // Frames with such samples take the full arithmetic; frames without
    // them stay on the fast path, and the flux across the boundary holds.
    std::vector<float> x = drums(44100, 44100, 120, 7);
    x[5000] = NAN;
    x[20011] = INFINITY;
    x[30000] = -INFINITY;
    x[30001] = INFINITY;
    for (int i = 36000; i < 36100; i++)
        x[i] = (i % 2 ? 1 : -1) * 3e38f;
    x[40000] = 2e30f;
    expect_same_curve({"specials", 44100, x});
    // Finite but so loud that transform values overflow a float (as the
    // definition stores them; in double they would not).
    std::vector<float> loud(4000);
    for (size_t i = 0; i < loud.size(); i++)
        loud[i] = 3e37f * (float)std::sin(0.01 * i);
    expect_same_curve({"overflowing tone", 22050, loud}, true);
    expect_same_curve({"NaN everywhere", 22050, std::vector<float>(4000, NAN)}, true);
}

} // namespace
