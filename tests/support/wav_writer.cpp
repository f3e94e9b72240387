/*
 * Writes WAV files byte by byte in little-endian order and runs them through the library's WAV
 * reader. fmt_body builds the format body, riff_wave wraps any chunk list in the RIFF header with
 * sizes filled in, and wav_file and wav_from_floats build on these for canonical files. decode_wav
 * hands sp_decode_wav a copy of exactly the file's size and collects the error, samples and rate
 * it reports.
 */
#include "wav_writer.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "decode.h"

void put_u16(wav_bytes &out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

void put_u32(wav_bytes &out, uint32_t value)
{
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

wav_bytes fmt_body(int format, int channels, uint32_t rate, int bits, int block_align)
{
    // For example, 2 channels of 24 bits give a block alignment of 6, and at 44100 Hz 264600 bytes
    // per second.
    if (block_align < 0)
        block_align = channels * ((bits + 7) / 8);
    wav_bytes body;
    put_u16(body, static_cast<unsigned>(format));
    put_u16(body, static_cast<unsigned>(channels));
    put_u32(body, rate);
    put_u32(body, rate * static_cast<uint32_t>(block_align));
    put_u16(body, static_cast<unsigned>(block_align));
    put_u16(body, static_cast<unsigned>(bits));
    return body;
}

wav_bytes riff_wave(const std::vector<wav_chunk> &chunks)
{
    wav_bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const wav_chunk &chunk : chunks) {
        out.insert(out.end(), chunk.id.begin(), chunk.id.end());
        // A given declared_size is written as it stands, cut to 32 bits; otherwise the size field
        // holds the body's real length.
        put_u32(out, chunk.declared_size >= 0 ? static_cast<uint32_t>(chunk.declared_size)
                                              : static_cast<uint32_t>(chunk.body.size()));
        out.insert(out.end(), chunk.body.begin(), chunk.body.end());
        // The pad byte is left out of the chunk's own size but counted in the RIFF size.
        if (chunk.body.size() % 2)
            out.push_back(0);
    }
    // The RIFF size covers everything after its own field, so it can only be filled in once all
    // the chunks are written.
    const uint32_t riff_size = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; i++)
        out[4 + i] = static_cast<unsigned char>(riff_size >> (8 * i));
    return out;
}

wav_bytes wav_file(int format, int channels, uint32_t rate, int bits, const wav_bytes &data,
               const std::vector<wav_chunk> &extra)
{
    std::vector<wav_chunk> chunks = {{"fmt ", fmt_body(format, channels, rate, bits)}};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    chunks.push_back({"data", data});
    return riff_wave(chunks);
}

wav_bytes wav_from_floats(const std::vector<float> &samples, uint32_t rate)
{
    wav_bytes data(samples.size() * sizeof(float));
    if (!samples.empty())
        memcpy(data.data(), samples.data(), data.size());  // little-endian host
    return wav_file(3, 1, rate, 32, data);
}

wav_result decode_wav(const wav_bytes &file)
{
    // An empty file still gets a one-byte block, so the pointer is valid while the length passed
    // is 0.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[file.empty() ? 1 : file.size()]);
    if (!file.empty())
        memcpy(copy.get(), file.data(), file.size());
    sample_buffer buffer = {nullptr, 0, 0};
    wav_result out;
    char message[96];
    const char *error = sp_decode_wav(copy.get(), static_cast<int>(file.size()), &buffer, &out.rate,
                                      message, static_cast<int>(sizeof message));
    // A null error means success and becomes the empty text that wav_result uses for it.
    out.error = error ? error : "";
    // The samples are copied out before the library's buffer is freed with free.
    out.samples.assign(buffer.data, buffer.data + buffer.count);
    free(buffer.data);
    return out;
}
