// Single drum hits for the attack-lead measurement: five synthesized ones
// (kick, snare, hat, click, noise burst) rendered at any rate, and the place
// where a hit's attack is taken to be.
#pragma once
#include <string>
#include <vector>

struct drum_hit {
    std::string name;
    std::vector<float> samples; // mono, full scale +-1, starting at the hit
};

// The five synthesized hits at `rate` Hz, each peaking near 0.5.
std::vector<drum_hit> synthesized_hits(int rate);

// Index of the hit's first sample whose magnitude reaches -20 dB of the
// hit's own peak: where its attack is, for the measurement. -1 for silence.
long attack_index(const std::vector<float> &samples);
