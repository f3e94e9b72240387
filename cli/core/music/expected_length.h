// How long a music file says it is, read from its container, so that a
// decode that stopped early (a damaged file) can be told from a short song.
// The library decodes what it can and reports success on a cut file.
#pragma once
#include <cstddef>

// Seconds of audio the file's own bookkeeping promises, on the timeline the
// game plays: an Ogg Vorbis stream's last granule position, an MP3 tag's
// frame count, a WAV file's data size. NaN when the file records none (an
// MP3 without a frame count, a WAV of unknown or streaming size).
double expected_seconds(const unsigned char *data, size_t size);

// The three readers behind it, NaN when the bytes are not of their kind.
double ogg_expected_seconds(const unsigned char *data, size_t size);
double wav_expected_seconds(const unsigned char *data, size_t size);
