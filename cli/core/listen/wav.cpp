/*
 * Builds a whole WAV file in memory from interleaved 16-bit stereo samples. put16 and put32 append
 * little-endian bytes, and wav_bytes writes the RIFF header, a 16-byte PCM "fmt " chunk and the
 * "data" chunk in that order, then every sample. The result is swapped into `bytes` only on
 * success, so a failure leaves it as it was.
 */
#include "listen/wav.h"

#include <cstdint>

namespace {

void put16(std::string &out, uint32_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string &out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

} // namespace

bool wav_bytes(const stereo_pcm &pcm, std::string &bytes, std::string &error)
{
    const uint32_t channels = 2, bits = 16, header = 44;
    uint64_t data = static_cast<uint64_t>(pcm.samples.size()) * 2;
    // The RIFF size field counts every byte after its own first 8 and is 32 bits wide, so data
    // plus 36 must fit in 0xffffffff.
    if (data + header - 8 > 0xffffffffull) {
        error = "too long for a WAV file (4 GiB): write a shorter stretch, or .ogg or .flac";
        return false;
    }
    std::string out;
    out.reserve(static_cast<size_t>(header + data));
    out += "RIFF";
    put32(out, static_cast<uint32_t>(data + header - 8));
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, channels);
    put32(out, static_cast<uint32_t>(pcm.rate));
    put32(out, static_cast<uint32_t>(pcm.rate) * channels * bits / 8);
    put16(out, channels * bits / 8);
    put16(out, bits);
    out += "data";
    put32(out, static_cast<uint32_t>(data));
    for (int16_t s : pcm.samples)
        put16(out, static_cast<uint16_t>(s));
    bytes.swap(out);
    return true;
}
