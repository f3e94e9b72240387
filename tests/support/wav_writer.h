// Builds WAV files in memory for tests: well-formed ones in one call, and
// odd or lying ones from a list of chunks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using wav_bytes = std::vector<unsigned char>;

// One RIFF chunk. The size field normally holds the body's length; set
// `declared_size` to write any other value (a lie, or 0xFFFFFFFF). An odd
// body is followed by its pad byte.
struct wav_chunk {
    std::string id;  // four characters
    wav_bytes body;
    int64_t declared_size = -1;
};

// Little-endian pieces, appended to `out`.
void put_u16(wav_bytes &out, unsigned value);
void put_u32(wav_bytes &out, uint32_t value);

// The 16-byte fmt body. Block alignment and bytes per second follow from
// the others unless `block_align` is given.
wav_bytes fmt_body(int format, int channels, uint32_t rate, int bits, int block_align = -1);

// "RIFF", size, "WAVE" and the chunks in order.
wav_bytes riff_wave(const std::vector<wav_chunk> &chunks);

// A canonical file: fmt, then `extra` chunks, then data.
wav_bytes wav_file(int format, int channels, uint32_t rate, int bits, const wav_bytes &data,
               const std::vector<wav_chunk> &extra = {});

// A mono 32-bit float file holding `samples`.
wav_bytes wav_from_floats(const std::vector<float> &samples, uint32_t rate);

// What sp_decode_wav made of a file, decoded from a block of exactly the
// file's size so that the sanitizers see any read past its end. `rate` keeps
// the value UNSET_RATE when the reader never wrote it.
const int UNSET_RATE = -12345;
struct wav_result {
    std::string error;  // empty: success
    std::vector<float> samples;
    int rate = UNSET_RATE;
};
wav_result decode_wav(const wav_bytes &file);
