#include "music/expected_length.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "music/mp3_tag.h"

namespace {

uint32_t le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

unsigned le16(const unsigned char *p) { return p[0] | (p[1] << 8); }

// The Ogg page checksum's table: CRC-32, polynomial 0x04C11DB7, not
// reflected. Made by the compiler, so that songs measured at once on many
// threads only read it.
struct crc_table {
    uint32_t entry[256] = {};
    constexpr crc_table()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            entry[i] = r;
        }
    }
};
constexpr crc_table OGG_CRC;

// The Ogg page checksum over the page with its checksum field taken as zero.
uint32_t ogg_crc(const unsigned char *page, size_t length)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char b = (i >= 22 && i < 26) ? 0 : page[i];
        crc = (crc << 8) ^ OGG_CRC.entry[((crc >> 24) ^ b) & 0xFF];
    }
    return crc;
}

// The length of a whole, intact Ogg page at `p`, or 0.
size_t ogg_page_at(const unsigned char *data, size_t size, size_t p)
{
    if (p + 27 > size || std::memcmp(data + p, "OggS", 4) != 0 || data[p + 4] != 0)
        return 0;
    size_t segments = data[p + 26];
    if (p + 27 + segments > size)
        return 0;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i)
        body += data[p + 27 + i];
    size_t length = 27 + segments + body;
    if (p + length > size || ogg_crc(data + p, length) != le32(data + p + 22))
        return 0;
    return length;
}

} // namespace

double ogg_expected_seconds(const unsigned char *data, size_t size)
{
    // The first page carries the Vorbis identification header: the stream's
    // serial number and its sample rate.
    size_t first = ogg_page_at(data, size, 0);
    if (!first)
        return NAN;
    size_t body = 27 + data[26];
    if (first < body + 16 || std::memcmp(data + body, "\x01vorbis", 7) != 0)
        return NAN;
    uint32_t serial = le32(data + 14);
    uint32_t rate = le32(data + body + 12);
    if (rate == 0)
        return NAN;
    // The last intact page of that stream with a granule position.
    for (size_t p = size >= 27 ? size - 27 + 1 : 0; p-- > 0;) {
        if (data[p] != 'O' || !ogg_page_at(data, size, p) || le32(data + p + 14) != serial)
            continue;
        uint64_t granule = 0;
        for (int i = 7; i >= 0; --i)
            granule = (granule << 8) | data[p + 6 + i];
        if (granule == ~0ull)
            continue;
        return static_cast<double>(granule) / rate;
    }
    return NAN;
}

double wav_expected_seconds(const unsigned char *data, size_t size)
{
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return NAN;
    unsigned format = 0, block_align = 0;
    uint32_t rate = 0, fact = 0;
    bool have_fmt = false, have_fact = false;
    for (size_t p = 12; p + 8 <= size;) {
        uint32_t length = le32(data + p + 4);
        const unsigned char *body = data + p + 8;
        size_t available = size - (p + 8);
        if (std::memcmp(data + p, "fmt ", 4) == 0 && length >= 16 && available >= 16) {
            format = le16(body);
            rate = le32(body + 4);
            block_align = le16(body + 12);
            if (format == 0xFFFE && length >= 26 && available >= 26)
                format = le16(body + 24); // the sub-format's first two bytes
            have_fmt = true;
        } else if (std::memcmp(data + p, "fact", 4) == 0 && length >= 4 && available >= 4) {
            fact = le32(body);
            have_fact = true;
        } else if (std::memcmp(data + p, "data", 4) == 0) {
            if (!have_fmt || rate == 0 || length == 0xFFFFFFFFu)
                return NAN;
            if (format == 1 || format == 3)
                return block_align ? static_cast<double>(length / block_align) / rate : NAN;
            // Compressed data (ADPCM, MP3): only a fact chunk tells the length.
            return have_fact ? static_cast<double>(fact) / rate : NAN;
        }
        p += 8 + static_cast<size_t>(length) + (length & 1);
    }
    return NAN;
}

double expected_seconds(const unsigned char *data, size_t size)
{
    if (size >= 4 && std::memcmp(data, "OggS", 4) == 0)
        return ogg_expected_seconds(data, size);
    if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0)
        return wav_expected_seconds(data, size);
    return mp3_expected_seconds(read_mp3_timeline(data, size));
}
