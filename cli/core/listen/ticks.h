// Checking sync by ear: a short tick on every beat of a chart's timing,
// mixed into the music as the measurement heard it. Pure work on samples in
// memory; decoding, encoding and the file are the host's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "timing/timing.h"

// One tick: the sample of the whole song at which it starts, and whether
// its beat starts a measure (louder and higher).
struct tick {
    int64_t sample;
    bool accent;
};

// Beats per measure: the measure lines of the charts fall every four beats
// from beat 0.
constexpr double BEATS_PER_MEASURE = 4;

// The ticks of the beats the measurement takes (the one walk over the
// chart's beats, up to `last_beat`) when the chart's #OFFSET is `offset`:
// those heard inside music of `samples` samples at `rate` Hz, each on the
// sample nearest its beat's time, in order.
std::vector<tick> place_ticks(const timing &t, double offset, double last_beat, int rate,
                              int64_t samples);

// The stretch of the song that is written, in samples of the whole song.
struct listen_span {
    int64_t first = 0;
    int64_t count = 0;
};

// The span from `from_s` seconds on, `for_s` seconds long (the rest of the
// song when `for_s` is not above 0), cut to the song's `samples`. False
// when it starts at or past the end of the music.
bool span_of(double from_s, double for_s, int rate, int64_t samples, listen_span &out);

// 16-bit stereo PCM, the channels interleaved (left, right).
struct stereo_pcm {
    int rate = 0;
    std::vector<int16_t> samples;
    int64_t frames() const { return static_cast<int64_t>(samples.size() / 2); }
};

// How loud the music and the ticks are mixed: the music at half its level
// (-6 dB), the ticks after the music's loudness, an accent twice as loud as
// another tick. A tick lasts until the next one starts at the latest, so
// the sum never exceeds full scale.
struct tick_levels {
    double music_gain = 0.5;
    double accent_peak = 0; // full scale 1
    double beat_peak = 0;
};

// The levels for music of these mono samples (full scale +-1).
tick_levels levels_for(const float *music, int64_t samples);

// The span of the music (mono, at `rate`) with the ticks mixed in, the same
// in both channels.
stereo_pcm mix_ticks(const float *music, int64_t samples, int rate,
                     const std::vector<tick> &ticks, const tick_levels &levels,
                     listen_span span);

// The tick's sound as it starts: how many samples it lasts at `rate`, and
// its value at sample `i` at a peak of 1.
int64_t tick_length(int rate);
double tick_sample(bool accent, int64_t i, int rate);

// A time given as "1:05", "1:05.5", "65", "65s" or "65.5s": seconds, at
// least 0. False for anything else.
bool read_clock(const std::string &text, double &seconds);
