// Songs for tests that need an onset curve without going through a decoder.
#pragma once
#include <string>
#include <vector>

#include "song.h"

// A song as sp_decode leaves it after a successful decode: the samples
// copied in, the rate set and the onset curve computed. Free with sp_free.
sp_song *song_from_samples(const std::vector<float> &samples, int rate);

// Reads a whole file from tests/fixtures; fails the test when missing.
std::vector<unsigned char> read_fixture(const std::string &name);

// A scratch directory for files that tests write; created on first use.
std::string scratch_dir();
