/*
 * Builds the synthetic songs the tempo tests measure. drum_beat_times lays out each beat's time
 * from the recipe's tempo, steps, drift and sway. render_drums turns those times into a mono float
 * buffer: optional pad chords, an optional piano through note, and per-feel drum hits through hit.
 * wav_of packs the buffer into a 16-bit mono WAV held in a string. One noise generator with a
 * fixed starting state is shared by every hit in a render, so the same recipe always gives the
 * same samples.
 */
#include "drum_song.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

const double PI = 3.14159265358979323846;

struct noise {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // A xorshift step; the shifted state divided down puts each value in [-1, 1).
    double next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) / 9007199254740992.0 * 2 - 1;
    }
};

enum class drum { kick, snare, hat, open_hat };

// A piano note: a quick rise to a tone and its overtone ringing away.
void note(std::vector<float> &x, int rate, double at_s, double hz, double gain)
{
    // The onset is rounded to the nearest sample. Parts of a note before sample 0 are skipped, and
    // parts past the buffer's end are cut.
    long start = std::lround(at_s * rate);
    long length = static_cast<long>(0.6 * rate);
    for (long i = 0; i < length && start + i < static_cast<long>(x.size()); ++i) {
        if (start + i < 0)
            continue;
        double t = static_cast<double>(i) / rate;
        // A tone plus its octave at 0.4, rising linearly over 2 ms and decaying with a 0.25 s time
        // constant; at t = 1 ms the envelope is 0.5.
        double v = (std::sin(2 * PI * hz * t) + 0.4 * std::sin(4 * PI * hz * t)) *
                   std::min(1.0, t / 0.002) * std::exp(-t / 0.25);
        x[static_cast<size_t>(start + i)] += static_cast<float>(gain * v);
    }
}

void hit(std::vector<float> &x, int rate, double at_s, drum d, double gain, noise &n)
{
    long start = std::lround(at_s * rate);
    long length = static_cast<long>(0.25 * rate);
    double phase = 0, last = 0;
    for (long i = 0; i < length && start + i < static_cast<long>(x.size()); ++i) {
        if (start + i < 0)
            continue;
        double t = static_cast<double>(i) / rate, v = 0;
        switch (d) {
        case drum::kick: {
            // The kick's pitch falls from 150 Hz at its attack toward 50 Hz. The phase is
            // accumulated per sample so the sweep stays continuous.
            double f = 50 + 100 * std::exp(-t / 0.03);
            phase += 2 * PI * f / rate;
            v = std::sin(phase) * std::exp(-t / 0.08);
            break;
        }
        case drum::snare:
            v = (0.7 * n.next() + 0.3 * std::sin(2 * PI * 190 * t)) * std::exp(-t / 0.05);
            break;
        case drum::hat:
        case drum::open_hat: {
            double w = n.next();
            // The difference of successive noise values tilts the noise toward the highs. A closed
            // hat decays with 15 ms, an open hat with 120 ms; `last` restarts at 0 for each hit.
            v = (w - last) * 0.5 * std::exp(-t / (d == drum::hat ? 0.015 : 0.12));
            last = w;
            break;
        }
        }
        x[static_cast<size_t>(start + i)] += static_cast<float>(gain * v);
    }
}

} // namespace

std::vector<double> drum_beat_times(const drum_song_recipe &r)
{
    std::vector<double> out;
    double t = r.first_beat_s;
    for (int i = 0; i < r.beats; ++i) {
        out.push_back(t);
        // From step_beat on, step_bpm replaces bpm; each later `steps` entry whose beat is reached
        // overrides it, so the last one reached wins.
        double bpm = r.step_beat > 0 && i >= r.step_beat ? r.step_bpm : r.bpm;
        for (const std::pair<int, double> &s : r.steps)
            if (i >= s.first)
                bpm = s.second;
        // Drift example: bpm 120, drift_bpm 2, beat 50 gives 121.
        bpm += r.drift_bpm * i / 100.0;
        bpm *= 1 + r.sway * std::sin(2 * PI * i / 24.0);
        // The tempo at beat i sets the gap to beat i+1, so beat 0 sits exactly at first_beat_s.
        t += 60.0 / bpm;
    }
    return out;
}

std::vector<float> render_drums(const drum_song_recipe &r)
{
    const std::vector<double> beats = drum_beat_times(r);
    // The drums are taken to end one base-tempo beat after the last beat, whatever the tempo was
    // there.
    const double drums_end = beats.back() + 60.0 / r.bpm;
    double end = drums_end + r.pad_outro_s + r.tail_s;
    std::vector<float> x(static_cast<size_t>(end * r.rate), 0.0f);
    noise n;
    if (r.pad_intro) {
        // A soft chord that swells in and fades out as the drums begin.
        for (size_t i = 0; i < x.size(); ++i) {
            double t = static_cast<double>(i) / r.rate;
            if (t >= r.first_beat_s)
                break;
            // Rises over 1.5 s and falls to zero over the 0.3 s before the first beat, so the pad
            // adds no attack where the drums start.
            double env = std::min(1.0, t / 1.5) * std::min(1.0, (r.first_beat_s - t) / 0.3);
            x[i] += static_cast<float>(0.15 * env *
                                       (std::sin(2 * PI * 220 * t) + std::sin(2 * PI * 277.2 * t) +
                                        std::sin(2 * PI * 329.6 * t)) / 3);
        }
    }
    if (r.pad_outro_s > 0) {
        // The chord again, swelling in as the drums end and fading out.
        const size_t from = static_cast<size_t>(drums_end * r.rate);
        for (size_t i = from; i < x.size(); ++i) {
            double t = static_cast<double>(i) / r.rate - drums_end;
            if (t >= r.pad_outro_s)
                break;
            double env = std::min(1.0, t / 1.0) * std::min(1.0, (r.pad_outro_s - t) / 1.0);
            x[i] += static_cast<float>(0.15 * env *
                                       (std::sin(2 * PI * 220 * t) + std::sin(2 * PI * 277.2 * t) +
                                        std::sin(2 * PI * 329.6 * t)) / 3);
        }
    }
    for (size_t i = 0; i < beats.size(); ++i) {
        // The fade: the last `fade_beats` beats softer and softer.
        const long left = static_cast<long>(beats.size() - i);
        // Cubic fade: with fade_beats 3, the last beat (left 1) gets (1/4)^3 ≈ 0.016 and left 3
        // gets (3/4)^3 ≈ 0.42.
        const double g = r.fade_beats > 0 && left <= r.fade_beats
                             ? std::pow(static_cast<double>(left) / (r.fade_beats + 1), 3)
                             : 1.0;
        // The last beat has no successor, so its off-beat is placed with the base tempo.
        double period = (i + 1 < beats.size() ? beats[i + 1] : beats[i] + 60.0 / r.bpm) - beats[i];
        int in_bar = static_cast<int>(i % 4);
        const bool intro = static_cast<int>(i) < r.intro_beats;
        if (r.piano) {
            // A broken chord, its root louder on the bar's 1 and 3.
            const double keys[] = {261.6, 329.6, 392.0, 523.3};
            const double late = intro ? r.intro_late_ms / 1000 : 0;
            for (int k = 0; k < 2; ++k)
                note(x, r.rate, beats[i] + k * period / 2 + late, keys[(2 * i + k) % 4],
                     k == 0 && in_bar % 2 == 0 ? 0.2 * g : 0.12 * g);
        }
        // Beats in the intro get only the piano.
        if (intro)
            continue;
        if (r.feel == drum_feel::ballad) {
            if (in_bar == 0)
                hit(x, r.rate, beats[i], drum::kick, 0.6 * g, n);
            if (in_bar == 2)
                hit(x, r.rate, beats[i] + period / 2, drum::kick, 0.4 * g, n);
            if (in_bar % 2 == 1)
                hit(x, r.rate, beats[i], drum::snare, 0.4 * g, n);
            hit(x, r.rate, beats[i], drum::hat, 0.15 * g, n);
        } else if (r.feel == drum_feel::rock) {
            hit(x, r.rate, beats[i], in_bar % 2 == 0 ? drum::kick : drum::snare, 0.6 * g, n);
            hit(x, r.rate, beats[i], drum::hat, 0.25 * g, n);
            hit(x, r.rate, beats[i] + period / 2, drum::hat, 0.2 * g, n);
        } else if (r.feel == drum_feel::four_floor) {
            hit(x, r.rate, beats[i], drum::kick, 0.6 * g, n);
            if (in_bar % 2 == 1)
                hit(x, r.rate, beats[i], drum::snare, 0.4 * g, n);
            hit(x, r.rate, beats[i] + period / 2, drum::open_hat, r.open_hat_gain * g, n);
        } else {
            if (in_bar == 0)
                hit(x, r.rate, beats[i], drum::kick, 0.6 * g, n);
            if (in_bar == 2)
                hit(x, r.rate, beats[i], drum::snare, 0.6 * g, n);
            hit(x, r.rate, beats[i], drum::hat, 0.25 * g, n);
        }
    }
    return x;
}

std::string wav_of(const std::vector<float> &samples, int rate)
{
    std::string out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&](unsigned v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    // Two bytes per sample, since the file is mono 16-bit.
    uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    out += "RIFF";
    // The RIFF size counts the 36 header bytes after this field plus the data.
    u32(36 + data);
    out += "WAVEfmt ";
    u32(16);
    // PCM format, one channel, then the rate, a byte rate of rate × 2, a block align of 2 and 16
    // bits per sample.
    u16(1);
    u16(1);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(data);
    for (float s : samples) {
        // Samples are clamped to ±1 and scaled by 32767. The low 16 bits of the rounded value are
        // written little-endian as two's complement.
        long v = std::lround(std::max(-1.0f, std::min(1.0f, s)) * 32767.0);
        u16(static_cast<unsigned>(v) & 0xFFFF);
    }
    return out;
}
