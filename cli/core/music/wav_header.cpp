/*
 * Walks the RIFF chunks of a WAV file in memory, recording the "fmt " and "fact" chunks it passes
 * and stopping at "data". Only what comes before the data chunk is known. Each chunk is stepped
 * over by its written length, plus one pad byte when that length is odd.
 */
#include "music/wav_header.h"

#include <cstring>

namespace {

uint32_t le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

unsigned le16(const unsigned char *p) { return p[0] | (p[1] << 8); }

} // namespace

wav_header read_wav_header(const unsigned char *data, size_t size)
{
    wav_header h;
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return h;
    h.wav = true;
    for (size_t p = 12; p + 8 <= size;) {
        uint32_t length = le32(data + p + 4);
        const unsigned char *body = data + p + 8;
        size_t available = size - (p + 8);
        if (std::memcmp(data + p, "fmt ", 4) == 0 && length >= 16 && available >= 16) {
            // sub_format starts equal to format and is replaced only for an extensible format
            // whose chunk holds at least 26 bytes.
            h.format = h.sub_format = le16(body);
            h.rate = le32(body + 4);
            h.block_align = le16(body + 12);
            if (h.format == WAV_FORMAT_EXTENSIBLE && length >= 26 && available >= 26)
                h.sub_format = le16(body + 24);
            h.has_format = true;
        } else if (std::memcmp(data + p, "fact", 4) == 0 && length >= 4 && available >= 4) {
            h.fact = le32(body);
            h.has_fact = true;
        } else if (std::memcmp(data + p, "data", 4) == 0) {
            // The walk ends at the data chunk, so chunks written after it are never seen.
            h.has_data = true;
            h.data_length = length;
            return h;
        }
        p += 8 + static_cast<size_t>(length) + (length & 1);
    }
    return h;
}
