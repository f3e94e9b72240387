// A WAV file (16-bit PCM) written by hand, as bytes in memory.
#pragma once
#include <string>

#include "listen/ticks.h"

// The whole file: a RIFF header, the format and the samples. False with a
// reason when the samples do not fit in a WAV file (4 GiB).
bool wav_bytes(const stereo_pcm &pcm, std::string &bytes, std::string &error);
