/*
 * Finds the first MPEG Layer III frame after any ID3v2 tags and reads the Xing or Info tag and the
 * LAME extension inside it into an mp3_timeline. header_at decodes one 4-byte header and the frame
 * length it implies. read_mp3_timeline accepts a header only when a second one follows at that
 * length, then reads the frame count, encoder text, delay and padding at fixed offsets, returning
 * what it has at the first check that fails. gapless_start_samples and mp3_expected_seconds then
 * turn the finished timeline into samples and seconds.
 */
#include "music/mp3_tag.h"

#include <cmath>
#include <cstring>

namespace {

const int KBPS_V1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const int KBPS_V2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
// By version field (0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1) and rate index.
const int RATES[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
// The header search looks at most this many bytes past the ID3 tags, so a file with no frame near
// its start gives an empty timeline instead of a scan of the whole file.
const size_t SEARCH_WINDOW = 65536;

struct header {
    int length = 0;
    int version = 0;
    int rate = 0;
    bool mono = false;
};

bool header_at(const unsigned char *d, size_t size, size_t pos, header &h)
{
    if (pos + 4 > size)
        return false;
    const unsigned char *p = d + pos;
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    int ver = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3;
    int bitrate = p[2] >> 4, rate_index = (p[2] >> 2) & 3;
    // Layer field 1 is Layer III. Version field 1, bitrate indexes 0 and 15 and rate index 3 have
    // no entry in the tables, so they are refused before any lookup.
    if (layer != 1 || ver == 1 || bitrate == 0 || bitrate == 15 || rate_index == 3)
        return false;
    int kbps = ver == 3 ? KBPS_V1[bitrate] : KBPS_V2[bitrate];
    h.rate = RATES[ver][rate_index];
    // Bytes per frame, plus one for the padding bit. For example, MPEG-1 at 128 kbps and 44100 Hz
    // gives 144 * 128000 / 44100 = 417 in integer division, or 418 when padded.
    h.length = (ver == 3 ? 144 : 72) * kbps * 1000 / h.rate + ((p[2] >> 1) & 1);
    h.version = ver;
    h.mono = (p[3] >> 6) == 3;
    return true;
}

unsigned long be32(const unsigned char *p)
{
    return (static_cast<unsigned long>(p[0]) << 24) | (static_cast<unsigned long>(p[1]) << 16) |
           (static_cast<unsigned long>(p[2]) << 8) | p[3];
}

} // namespace

mp3_timeline read_mp3_timeline(const unsigned char *data, size_t size)
{
    mp3_timeline t;
    size_t p = 0;
    while (p + 10 <= size && std::memcmp(data + p, "ID3", 3) == 0) {
        const unsigned char *h = data + p;
        size_t tag = (static_cast<size_t>(h[6] & 0x7F) << 21) | ((h[7] & 0x7F) << 14) |
                     ((h[8] & 0x7F) << 7) | (h[9] & 0x7F);
        // Each ID3v2 size is syncsafe (7 bits per byte) and excludes the 10-byte header. Flag 0x10
        // adds a 10-byte footer.
        p += 10 + tag + ((h[5] & 0x10) ? 10 : 0);
    }
    size_t end = p < size && size - p > SEARCH_WINDOW ? p + SEARCH_WINDOW : size;
    header first, second;
    size_t at = p;
    for (; at < end; ++at)
        if (header_at(data, size, at, first) &&
            header_at(data, size, at + static_cast<size_t>(first.length), second))
            break;
    if (at >= end)
        return t;
    t.mp3 = true;
    t.rate = first.rate;
    bool mpeg1 = first.version == 3;
    t.frame_samples = mpeg1 ? 1152 : 576;

    // The tag sits behind the 4-byte header and the side information.
    size_t tag = at + (mpeg1 ? (first.mono ? 21 : 36) : (first.mono ? 13 : 21));
    size_t frame_end = at + static_cast<size_t>(first.length);
    if (tag + 8 > frame_end)
        return t;
    const unsigned char *x = data + tag;
    if (std::memcmp(x, "Info", 4) == 0)
        t.tag = mp3_tag_kind::info;
    else if (std::memcmp(x, "Xing", 4) == 0)
        t.tag = mp3_tag_kind::xing;
    else
        return t;
    unsigned long flags = be32(x + 4);
    size_t q = tag + 8;
    if (flags & 1) {
        if (q + 4 > frame_end)
            return t;
        t.frames = static_cast<long>(be32(data + q));
        q += 4;
    }
    // Only the frame count (flag 1) is read. The byte count (2), the 100-byte table (4) and the
    // quality field (8) are stepped over, so that q lands on the LAME text.
    q += (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
    // The LAME extension: a 9-character encoder text, then (21 bytes on)
    // the delay and the padding in 12 bits each.
    if (q + 24 > frame_end)
        return t;
    const unsigned char *l = data + q;
    bool text = true;
    for (int i = 0; i < 4; ++i)
        text = text && l[i] >= 0x20 && l[i] < 0x7F;
    if (!text)
        return t;
    for (int i = 0; i < 9 && l[i] >= 0x20 && l[i] < 0x7F; ++i)
        t.encoder += static_cast<char>(l[i]);
    while (!t.encoder.empty() && t.encoder.back() == ' ')
        t.encoder.pop_back();
    t.lame = true;
    // The two 12-bit values share l[22]. For example, bytes 0x24 0x02 0x40 give delay 0x240 = 576
    // and padding 0x240 = 576.
    t.delay = (l[21] << 4) | (l[22] >> 4);
    t.padding = ((l[22] & 0x0F) << 8) | l[23];
    return t;
}

long gapless_start_samples(const mp3_timeline &t)
{
    if (!t.lame)
        return 0;
    // For example, a LAME delay of 576 in an MPEG-1 Info file gives 576 + 529 + 1152 = 2257
    // samples.
    return t.delay + MP3_DECODER_DELAY + (t.tag == mp3_tag_kind::info ? t.frame_samples : 0);
}

double mp3_expected_seconds(const mp3_timeline &t)
{
    if (t.frames < 0 || t.rate <= 0)
        return NAN;
    // The Info frame plays as one frame of silence on the game's timeline, so it is counted. For
    // example, 1000 tagged MPEG-1 frames at 44100 Hz give 1001 * 1152 / 44100 ≈ 26.15 s.
    long frames = t.frames + (t.tag == mp3_tag_kind::info ? 1 : 0);
    return static_cast<double>(frames) * t.frame_samples / t.rate;
}

const char *mp3_tag_name(mp3_tag_kind k)
{
    switch (k) {
    case mp3_tag_kind::info: return "Info";
    case mp3_tag_kind::xing: return "Xing";
    case mp3_tag_kind::none: return "none";
    }
    // Reached only for a value outside the three enumerators.
    return "none";
}
