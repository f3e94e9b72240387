// What the program says and draws when the library finds no choice: the
// reason that fits what was heard around the beats, the answer found on
// the beat's subdivision for a dense song, and the map of what was heard.
// Every song is synthesized here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "judging/doubt.h"
#include "labelled_map.h"
#include "png_pixels.h"
#include "probe.h"
#include "reports/map_labels_from.h"
#include "scratch.h"

namespace {

const int RATE = 44100;

// A mono 16-bit WAV file of the samples.
void write_wav(const std::string &path, const std::vector<float> &samples)
{
    std::string b = "RIFF";
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b += static_cast<char>((v >> (8 * i)) & 255);
    };
    put(static_cast<uint32_t>(36 + 2 * samples.size()), 4);
    b += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(RATE, 4);
    put(2 * RATE, 4);
    put(2, 2);
    put(16, 2);
    b += "data";
    put(static_cast<uint32_t>(2 * samples.size()), 4);
    for (float s : samples)
        put(static_cast<uint32_t>(static_cast<int32_t>(std::lround(std::max(-1.0f, std::min(1.0f, s)) * 32767))), 2);
    write_bytes(path, b);
}

struct song_recipe {
    double bpm = 120;
    double first = 0.5;          // s: the first hit
    double seconds = 30;
    int parts = 1;               // hits per beat, evenly spaced
    double beat_db = 0;          // the hit on the beat, louder by this much than the others
    double bed = 0;              // the level of a bed of noise under the hits (distorted guitars)
    double decay = 250;          // samples: how fast each hit dies away
    double hum = 0;              // the level of a chord held all through, without attacks
};

// Hits of noise on every part of every beat, over a bed of noise or a
// held chord.
std::vector<float> synthesize(const song_recipe &r)
{
    std::vector<float> s(static_cast<size_t>(r.seconds * RATE), 0.0f);
    uint32_t seed = 5;
    auto noise = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    const double step = 60.0 / r.bpm / r.parts;
    for (long k = 0; r.parts > 0; ++k) {
        double t = r.first + k * step;
        if (t >= r.seconds)
            break;
        double gain = 0.5 * (k % r.parts == 0 ? std::pow(10.0, r.beat_db / 20) : 1.0);
        size_t at = static_cast<size_t>(std::lround(t * RATE));
        for (size_t i = 0; i < 6000 && at + i < s.size(); ++i)
            s[at + i] += static_cast<float>(gain * noise() * std::exp(-static_cast<double>(i) / r.decay));
    }
    for (size_t i = 0; i < s.size(); ++i) {
        if (r.bed > 0)
            s[i] += static_cast<float>(r.bed * noise());
        double t = static_cast<double>(i) / RATE;
        s[i] += static_cast<float>(r.hum * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t)));
    }
    return s;
}

// The song measured as `syncprobe song.wav --bpm B --offset O` would, its
// labelled map kept.
song_result measure(const std::string &name, const song_recipe &r, double bpm, double offset)
{
    std::string path = scratch_path("hearing/" + name + ".wav");
    write_wav(path, synthesize(r));
    probe_options opt;
    opt.map.keep = true;
    return probe_music(path, bpm, offset, opt);
}

// 170 BPM blast beats: a hit on every sixteenth at one loudness, over a bed
// of noise as loud as distorted guitars; the kicks on the beats
// `beat_db` louder. The first hit at 0.5 s.
song_recipe blast(double beat_db)
{
    song_recipe r;
    r.bpm = 170;
    r.seconds = 40;
    r.parts = 4;
    r.beat_db = beat_db;
    r.bed = 0.5;
    r.decay = 800;
    return r;
}

} // namespace

TEST(Hearing, AFailedMeasurementSaysWhatWasHeard)
{
    song_recipe clicks; // a click on every beat at 120 BPM from 0.5 s
    song_recipe quiet = clicks;
    quiet.parts = 0;
    song_recipe noise = quiet;
    noise.bed = 0.3;
    song_recipe short_song = clicks;
    short_song.seconds = 6;
    struct reason_case {
        const char *name;
        song_recipe song;
        double bpm, offset;
        const char *starts;
    } cases[] = {
        {"silence", quiet, 120, -0.5, "no attacks at all: the music is silent"},
        {"noise", noise, 120, -0.5, "no attacks at all: nothing in the music stands out as a sharp sound"},
        {"six seconds", short_song, 120, -0.5, "too few beats: only 13 of the chart's beats"},
        {"blast beats", blast(0), 170, -0.480,
         "attacks on every sixteenth, none standing out: nothing tells the beats from the attacks "
         "between them"},
        {"offset far off", clicks, 120, -0.300,
         "the attacks gather 198 ms after the chart's beats, beyond the 100 ms measured: check #OFFSET"},
        {"BPM far off", clicks, 97, -0.5, "attacks, but at no steady place in the chart's beat"},
    };
    for (const reason_case &c : cases) {
        song_result s = measure(c.name, c.song, c.bpm, c.offset);
        ASSERT_EQ(s.units.size(), 1u);
        const unit_result &u = s.units[0];
        EXPECT_FALSE(u.measurement.measured) << c.name;
        EXPECT_EQ(u.measurement.error.rfind(c.starts, 0), 0u) << c.name << ": " << u.measurement.error;
    }
}

// Attacks sharper than the spacing of the points through the beat must be
// seen wherever they fall between two points: a slow song's beat is long,
// and an attack landing between points was taken for no attack at all.
TEST(Hearing, AttacksFarBeforeTheBeatsAreSeenWhereverTheyFallInTheBeat)
{
    song_recipe r; // sharp hits at 72.35 BPM from 0.62 s over a bed of noise
    r.bpm = 72.35;
    r.first = 0.62;
    r.seconds = 60;
    r.decay = 60;
    r.bed = 0.2;
    // The chart's beats about 150 ms after the hits, at steps finer than a
    // point of the beat (17 ms here), so the hits fall on every part of it.
    for (int k = 0; k < 6; ++k) {
        double offset = -0.77 - 0.003 * k;
        song_result s = measure("far before " + std::to_string(k), r, r.bpm, offset);
        ASSERT_EQ(s.units.size(), 1u);
        const unit_result &u = s.units[0];
        EXPECT_FALSE(u.measurement.measured) << offset;
        EXPECT_EQ(u.measurement.error.rfind("the attacks gather 1", 0), 0u) << offset << ": " << u.measurement.error;
        EXPECT_NE(u.measurement.error.find(" ms before the chart's beats, beyond the 100 ms measured"), std::string::npos)
            << offset << ": " << u.measurement.error;
    }
}

TEST(Hearing, ADenseSongIsMeasuredOnItsSubdivisionAndSaysHowLittleTheBeatsStandOut)
{
    // The kicks on the beats 1.5 dB louder than the other sixteenths: the
    // library finds no choice, the subdivision finds the beats 20 ms after
    // the chart's (less the millisecond or two by which an attack is heard
    // early), and says how little they stand out.
    song_result s = measure("blast-kicks", blast(1.5), 170, -0.480);
    const unit_result &u = s.units[0];
    ASSERT_TRUE(u.measurement.measured) << u.measurement.error;
    EXPECT_FALSE(u.measurement.library_error.empty()) << "the library itself found no choice";
    ASSERT_EQ(u.judgement.choices.size(), 1u);
    // The kicks are taken as the beats, not a sixteenth (88 ms) beside them.
    EXPECT_NEAR(u.judgement.choices[0].shift_ms, 20, 3);
    EXPECT_LE(u.judgement.choices[0].spread_high_ms - u.judgement.choices[0].spread_low_ms, 3);
    EXPECT_EQ(u.judgement.doubt.kind, doubt_kind::on_subdivision);
    EXPECT_EQ(u.measurement.subdivision.parts, 4);
    EXPECT_GT(u.measurement.subdivision.standing_out, 1.0);
    EXPECT_LT(u.measurement.subdivision.standing_out, 1.15);
    EXPECT_GE(u.measurement.subdivision.agreement, 0.6);
    EXPECT_EQ(doubt_text(u.judgement.doubt).rfind("measured on the subdivision: the attacks fall on every sixteenth", 0), 0u)
        << doubt_text(u.judgement.doubt);
}

TEST(Hearing, TheMapShowsWhatWasHeardWhenNoOffsetWasChosen)
{
    for (double beat_db : {0.0, 1.5}) {
        song_result s = measure("blast-map", blast(beat_db), 170, -0.480);
        const unit_result &u = s.units[0];
        ASSERT_EQ(u.map.error, "");
        png_pixels png = decode_png(u.map.png);
        ASSERT_GT(png.width, 1200);
        // The raster sits where the frame puts it; the attacks 20 ms after
        // the beats (and a sixteenth, 88 ms, before those) are brighter than
        // the lags between them.
        map_labels labels = map_labels_from(s, u);
        ASSERT_EQ(labels.profile.size(), static_cast<size_t>(HEARD_LAGS));
        map_frame f = labelled_map_frame(1200, 300, labels);
        auto row_brightness = [&](double lag_ms) {
            int y = f.raster_y + static_cast<int>(150 - lag_ms / 100 * 150);
            double sum = 0;
            for (int x = f.raster_x + 100; x < f.raster_x + 1100; ++x)
                sum += png.at(x, y).g;
            return sum / 1000;
        };
        EXPECT_GT(row_brightness(20), row_brightness(-25) + 20) << beat_db;
        EXPECT_GT(row_brightness(20 - 88.2), row_brightness(-25) + 20) << beat_db;
        // Beside it, the profile: longest at the attacks.
        int panel_x = f.raster_x + 1200 + 10;
        auto bar = [&](double lag_ms) {
            int y = f.raster_y + static_cast<int>(150 - lag_ms / 100 * 150), n = 0;
            for (int x = panel_x; x < png.width; ++x)
                n += png.at(x, y).r > 200;
            return n;
        };
        EXPECT_GT(bar(20), bar(-25) + 20) << beat_db;
    }
}
