// The tempo and first beat found on synthesized drums, against the grid
// they were made on.
#include "tempo/find_tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "drum_song.h"

namespace {

struct song_deleter {
    void operator()(sp_song *s) const { sp_free(s); }
};
using song_ptr = std::unique_ptr<sp_song, song_deleter>;

song_ptr decoded(const drum_song_recipe &r)
{
    std::string wav = wav_of(render_drums(r), r.rate);
    return song_ptr(sp_decode(wav.data(), static_cast<int>(wav.size())));
}

// The tempo of a made song with steady drums, checked for what every such
// song must get: one tempo, its own BPM and its first beat. The measurement
// hears attacks about 2 ms early (see the README's "How early syncprobe
// hears an attack"), and the first beat is where it hears them.
tempo_result expect_steady_tempo(const drum_song_recipe &r)
{
    song_ptr song = decoded(r);
    if (!song || sp_error(song.get())) {
        ADD_FAILURE() << "the made song did not decode";
        return tempo_result();
    }
    tempo_result t = find_tempo(song.get(), 15);
    EXPECT_TRUE(t.found);
    EXPECT_TRUE(t.steady);
    EXPECT_NEAR(t.bpm, r.bpm, 0.005);
    EXPECT_NEAR(t.first_beat_s, r.first_beat_s, 0.0025);
    return t;
}

struct tempo_case {
    const char *name;
    drum_song_recipe recipe;
};

drum_song_recipe recipe(double bpm, double first_beat_s, int rate = 44100,
                        drum_feel feel = drum_feel::rock, bool pad_intro = false)
{
    drum_song_recipe r;
    r.bpm = bpm;
    r.first_beat_s = first_beat_s;
    r.rate = rate;
    r.feel = feel;
    r.pad_intro = pad_intro;
    r.beats = 192;
    return r;
}

const tempo_case STEADY[] = {
    {"137.25 BPM at 44.1 kHz", recipe(137.25, 0.613)},
    {"96.875 BPM at 22.05 kHz", recipe(96.875, 1.0417, 22050)},
    {"171.3 BPM at 48 kHz", recipe(171.3, 0.2521, 48000)},
};

// A pad swelling in over six seconds before the drums: its beats carry no
// attacks, and a grid on which only every third beat lands on the drums
// (three beats in the time of four) is no tempo of the song.
TEST(FindTempo, AnIntroWithoutDrums)
{
    expect_steady_tempo(recipe(120.5, 6.1234, 44100, drum_feel::rock, true));
}

TEST(FindTempo, FindsTheBpmAndTheFirstBeatOfSteadyDrums)
{
    for (const tempo_case &c : STEADY) {
        SCOPED_TRACE(c.name);
        tempo_result t = expect_steady_tempo(c.recipe);
        EXPECT_DOUBLE_EQ(t.offset, -t.first_beat_s);
        EXPECT_LT(t.bpm_precision, 0.005);
        // The bar starts with a kick: beat 0 or 2 (kicks on both).
        EXPECT_TRUE(t.downbeat.guessed);
        EXPECT_EQ(t.downbeat.position % 2, 0);
        EXPECT_GT(t.downbeat.pair, 0.3);
        bool twice = false, half = false;
        for (const tempo_alternative &a : t.alternatives) {
            twice |= a.relation == tempo_relation::twice;
            half |= a.relation == tempo_relation::half;
            EXPECT_NEAR(a.bpm, t.bpm * relation_ratio(a.relation), 0.01 * a.bpm);
        }
        EXPECT_EQ(twice, t.bpm * 2 <= MAX_TEMPO_BPM);
        EXPECT_EQ(half, t.bpm / 2 >= MIN_TEMPO_BPM);
    }
}

TEST(FindTempo, AHalfTimeFeelShowsBothTempos)
{
    song_ptr song = decoded(recipe(140.25, 0.75, 44100, drum_feel::half_time));
    ASSERT_TRUE(song && !sp_error(song.get()));
    tempo_result t = find_tempo(song.get(), 15);
    ASSERT_TRUE(t.found);
    // Either the felt tempo or the written one; the other is shown and fits.
    double other = 0;
    if (std::fabs(t.bpm - 140.25) < 0.005) {
        for (const tempo_alternative &a : t.alternatives)
            if (a.relation == tempo_relation::half && a.fits)
                other = a.bpm;
        EXPECT_NEAR(other, 70.125, 0.005);
    } else {
        EXPECT_NEAR(t.bpm, 70.125, 0.005);
        for (const tempo_alternative &a : t.alternatives)
            if (a.relation == tempo_relation::twice && a.fits)
                other = a.bpm;
        EXPECT_NEAR(other, 140.25, 0.005);
    }
    EXPECT_NEAR(t.first_beat_s, 0.75, 0.0025);
}

// Three against two (x3/2, x2/3) shares only every second or third beat
// with the song's tempo: the sections of such a grid can still agree (the
// beats that land on the drums set its phase), but it fits only when its
// own beats carry the song as the tempo's do.
TEST(FindTempo, ThreeAgainstTwoFitsOnlyWhenItsBeatsCarryTheSong)
{
    const tempo_case cases[] = {
        {"rock at 137.25", recipe(137.25, 0.613)},
        {"rock at 96.875, 22.05 kHz", recipe(96.875, 1.0417, 22050)},
        {"half time at 140.25", recipe(140.25, 0.75, 44100, drum_feel::half_time)},
        {"rock at 171.3, 48 kHz", recipe(171.3, 0.2521, 48000)},
    };
    for (const tempo_case &c : cases) {
        SCOPED_TRACE(c.name);
        song_ptr song = decoded(c.recipe);
        ASSERT_TRUE(song && !sp_error(song.get()));
        tempo_result t = find_tempo(song.get(), 15);
        ASSERT_TRUE(t.found);
        EXPECT_TRUE(t.steady);
        int three_two = 0;
        for (const tempo_alternative &a : t.alternatives) {
            if (a.relation != tempo_relation::three_halves && a.relation != tempo_relation::two_thirds)
                continue;
            ++three_two;
            EXPECT_FALSE(a.fits) << relation_name(a.relation) << " " << a.bpm;
        }
        EXPECT_GT(three_two, 0);
    }
}

// Dance music at fast tempos: a kick on every beat and an open hat on every
// off-beat, louder at its attack than the kick, which the onset curve hears
// more of than the kicks. The beat is the kicks': beat 0 falls on the first
// kick, half a beat before the first hat, and is not in doubt: no kick or
// snare falls half a beat from the kicks.
TEST(FindTempo, TheBeatsAreTheKicksNotTheOffBeatHats)
{
    const tempo_case cases[] = {
        {"204.8 BPM at 22.05 kHz", recipe(204.8, 0.3, 22050, drum_feel::four_floor)},
        {"128.45 BPM at 48 kHz", recipe(128.45, 0.25, 48000, drum_feel::four_floor)},
        // The kicks and the hats between them tie on the grids twice and two
        // thirds this tempo: the tempo itself carries the kicks on its beats.
        {"128.45 BPM at 48 kHz after an intro without drums",
         recipe(128.45, 15.2, 48000, drum_feel::four_floor, true)},
    };
    for (const tempo_case &c : cases) {
        SCOPED_TRACE(c.name);
        tempo_result t = expect_steady_tempo(c.recipe);
        EXPECT_TRUE(t.half_beat.judged);
        EXPECT_TRUE(t.half_beat.moved);
        EXPECT_FALSE(t.half_beat.doubtful);
        EXPECT_LT(t.half_beat.between, 0.1 * t.half_beat.beats);
    }
}

// Slow songs: kicks on 1 and 3 and snares on 2 and 4 of the written tempo,
// eighth hats between. Their beats carry the strongest kicks and snares,
// and twice that tempo adds only hats. At 68.37 the kicks and snares by
// turns (a backbeat) say it is a ballad at its own tempo, shown first, with
// twice it the first of the others. Slower than 60 BPM, the tempo charts are
// written at is twice it; the tempo its attacks favour is then the first of
// the others.
TEST(FindTempo, ASlowSongsBackbeatIsItsTempo)
{
    struct slow_case {
        const char *name;
        drum_song_recipe recipe;
        double first, other; // the tempo found, the first alternative
        tempo_relation other_relation;
    };
    const slow_case cases[] = {
        {"a ballad at 68.37", recipe(68.37, 1.1), 68.37, 136.74, tempo_relation::twice},
        {"a dirge at 52.6", recipe(52.6, 0.9), 105.2, 52.6, tempo_relation::half},
    };
    for (const slow_case &c : cases) {
        SCOPED_TRACE(c.name);
        drum_song_recipe r = c.recipe;
        r.beats = 128;
        song_ptr song = decoded(r);
        ASSERT_TRUE(song && !sp_error(song.get()));
        tempo_result t = find_tempo(song.get(), 15);
        ASSERT_TRUE(t.found);
        EXPECT_TRUE(t.steady);
        EXPECT_NEAR(t.bpm, c.first, 0.005);
        ASSERT_FALSE(t.alternatives.empty());
        EXPECT_EQ(t.alternatives[0].relation, c.other_relation);
        EXPECT_NEAR(t.alternatives[0].bpm, c.other, 0.005);
        EXPECT_TRUE(t.alternatives[0].fits);
        EXPECT_NEAR(t.first_beat_s, r.first_beat_s, 0.0025);
    }
}

TEST(FindTempo, SilenceHasNoTempo)
{
    std::vector<float> quiet(44100 * 20, 0.0f);
    std::string wav = wav_of(quiet, 44100);
    song_ptr song(sp_decode(wav.data(), static_cast<int>(wav.size())));
    ASSERT_TRUE(song && !sp_error(song.get()));
    tempo_result t = find_tempo(song.get(), 15);
    EXPECT_FALSE(t.found);
    EXPECT_FALSE(t.steady);
    EXPECT_EQ(t.doubt, tempo_doubt::no_period);
}

} // namespace

namespace {

// The bands as defined: each sample through the filters in turn, the sums
// kept at the end of each millisecond.
song_bands bands_sample_by_sample(const float *x, int count, int rate)
{
    song_bands b;
    for (band_energy *e : {&b.kicks, &b.body, &b.high})
        e->total.push_back(0);
    const double k = std::exp(-2 * M_PI * 150 / rate), a = std::exp(-2 * M_PI * 1000 / rate);
    double k1 = 0, k2 = 0, a1 = 0, a2 = 0, kicks = 0, body = 0, high = 0;
    long long done = 1, end = (static_cast<long long>(rate) + 500) / 1000;
    for (int i = 0; i < count; ++i) {
        k1 = (1 - k) * x[i] + k * k1;
        k2 = (1 - k) * k1 + k * k2;
        a1 = (1 - a) * x[i] + a * a1;
        a2 = (1 - a) * a1 + a * a2;
        kicks += k2 * k2;
        body += a2 * a2;
        high += (x[i] - a2) * (x[i] - a2);
        if (i + 1 >= end) {
            b.kicks.total.push_back(kicks);
            b.body.total.push_back(body);
            b.high.total.push_back(high);
            ++done;
            end = (done * rate + 500) / 1000;
        }
    }
    return b;
}

} // namespace

TEST(FindTempo, TheBandsAreEachMillisecondsSumsToTheLastBit)
{
    // Rates whole thousands or not, songs ending on a millisecond's end or
    // inside one.
    struct band_case {
        int rate;
        double tail_s;
    };
    const band_case cases[] = {{44100, 0.3}, {44100, 0.30071}, {22050, 0.25033},
                               {48000, 0.2}, {48000, 0.20042}, {8000, 0.1003}};
    for (const band_case &c : cases) {
        drum_song_recipe r = recipe(120, 0.1, c.rate);
        r.beats = 8;
        r.tail_s = c.tail_s;
        song_ptr song = decoded(r);
        ASSERT_TRUE(song && !sp_error(song.get())) << c.rate;
        int count = 0;
        const float *x = sp_samples(song.get(), &count);
        const song_bands want = bands_sample_by_sample(x, count, sp_rate(song.get()));
        const song_bands got = bands_of(song.get());
        EXPECT_EQ(got.kicks.total, want.kicks.total) << c.rate << " Hz, " << count << " samples";
        EXPECT_EQ(got.body.total, want.body.total) << c.rate << " Hz, " << count << " samples";
        EXPECT_EQ(got.high.total, want.high.total) << c.rate << " Hz, " << count << " samples";
        EXPECT_GT(want.body.total.size(), 100u);
    }
}
