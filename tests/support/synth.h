// Synthesized songs for the measurement tests and the accuracy harness:
// percussive attacks on a beat grid with a known lag, optionally a second
// weaker layer, off-beat attacks, timing jitter, missing attacks, a silent
// gap and white noise. Plain C++, no test framework, so the harness can use it.
#pragma once
#include <vector>

namespace synth {

enum shape {
    CLICK,        // a two-sample impulse: the sharpest possible attack
    NOISE_BURST,  // white noise decaying over ~30 ms, like a snare or a hat
    KICK,         // a sine sweeping 150 -> 50 Hz, decaying over ~80 ms
};

const char *shape_name(shape s);

struct layer {
    double lag_ms = 0.0;  // attacks sit this much after the beats
    double gain = 0.5;    // peak amplitude of one attack
    shape kind = CLICK;
};

struct song_recipe {
    int rate = 44100;
    double bpm = 120.0;
    double first_beat = 0.5;   // s: time of the first chart beat
    int beats = 160;
    layer main;
    bool second = false;       // a second, weaker layer
    layer other;
    double offbeat_gain = 0.0; // attacks between the beats (0: none)
    double swing = 0.0;        // off-beats sit at (0.5 + swing) of a beat
    double jitter_ms = 0.0;    // standard deviation of each attack's timing
    double missing = 0.0;      // fraction of beats without an attack
    double noise = 0.0;        // rms of white noise over the whole song
    double gap_from = -1.0;    // s: attacks are left out between these two
    double gap_to = -1.0;
    double tail = 1.0;         // s of audio after the last beat
    unsigned seed = 1;
};

// The chart's beat times, seconds: first_beat + i * 60 / bpm.
std::vector<double> beat_times(const song_recipe &recipe);

// The mono samples, full scale +-1.
std::vector<float> render(const song_recipe &recipe);

// Energy (sum of squares) of one attack's first `seconds`, for setting a
// noise level against it.
double attack_energy(shape kind, double gain, int rate, double seconds);

} // namespace synth
