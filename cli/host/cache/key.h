// The keys of the cache: hashes of the music's bytes and of the beats.
#pragma once
#include <string>
#include <vector>

#include "cache/cache.h"
#include "timing/timing.h"

// The music file's key: the hash of its bytes and their number.
music_key key_of_music(const std::string &bytes);

// The hash of the beat times handed to the measurement, with the timing
// they were walked from (the stretches and the off-beat check walk it again).
std::string hash_of_beats(const std::vector<double> &beats, const timing &t);

