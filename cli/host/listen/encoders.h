// The listening file's formats other than WAV: Ogg Vorbis through
// libvorbisenc and FLAC through libFLAC, each encoding into bytes in
// memory. A build without those libraries (the Windows and browser builds)
// writes WAV only.
#pragma once
#include <string>

#include "listen/listening.h"
#include "listen/ticks.h"

// Whether this build writes the format.
bool listen_format_built(listen_format f);

// The whole file in the format. False with the encoder's reason.
bool encode_listening(listen_format f, const stereo_pcm &pcm, std::string &bytes,
                      std::string &error);

// Each format's encoder (built only with its library).
bool ogg_vorbis_bytes(const stereo_pcm &pcm, std::string &bytes, std::string &error);
bool flac_bytes(const stereo_pcm &pcm, std::string &bytes, std::string &error);
