/*
 * Reads a title and artist from an MP3, Ogg or WAV file held in memory, choosing one reader by the
 * file's first bytes. read_id3 walks ID3v2 frames and decodes their text through id3_text, which
 * picks Latin-1, UTF-16 or UTF-8 from the encoding byte. read_vorbis_comments finds the Vorbis
 * comment header and matches TITLE and ARTIST keys without regard to case. read_wav_info walks
 * RIFF chunks into LIST INFO. Each reader checks lengths against `size` before it reads, and on a
 * bad length it stops with whatever it has already filled in.
 */
#include "music/song_tags.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

// One byte below 0x80, two below 0x800, three below 0x10000, else four. For example, U+00E9
// becomes 0xC3 0xA9.
void put_utf8(std::string &out, unsigned long c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Each Latin-1 byte is its own code point, so 0xE9 comes out as two UTF-8 bytes. A zero byte ends
// the text.
std::string from_latin1(const unsigned char *p, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n && p[i]; ++i)
        put_utf8(out, p[i]);
    return out;
}

// UTF-16 text, its byte order from a BOM (or `big` without one), up to a
// zero character.
std::string from_utf16(const unsigned char *p, size_t n, bool big)
{
    size_t i = 0;
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        big = p[0] == 0xFE;
        i = 2;
    }
    std::string out;
    for (; i + 1 < n; i += 2) {
        unsigned long u = big ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]);
        if (u == 0)
            break;
        // A high surrogate followed by a low one forms a single code point. For example, 0xD83D
        // then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
            unsigned long v = big ? (p[i + 2] << 8 | p[i + 3]) : (p[i + 3] << 8 | p[i + 2]);
            if (v >= 0xDC00 && v < 0xE000) {
                put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone surrogate (a high one with no low one after it, or a low one alone) becomes
        // U+FFFD.
        if (u >= 0xD800 && u < 0xE000)
            u = 0xFFFD;
        put_utf8(out, u);
    }
    return out;
}

std::string up_to_zero(const unsigned char *p, size_t n)
{
    size_t k = 0;
    while (k < n && p[k])
        ++k;
    return std::string(reinterpret_cast<const char *>(p), k);
}

// An ID3v2 text frame's body: its encoding byte, then the text.
std::string id3_text(const unsigned char *p, size_t n)
{
    if (n < 1)
        return "";
    switch (p[0]) {
    case 0: return from_latin1(p + 1, n - 1);
    case 1: return from_utf16(p + 1, n - 1, false);
    case 2: return from_utf16(p + 1, n - 1, true);
    // Encoding 3 is UTF-8, copied unchanged up to a zero byte. Any other encoding byte gives an
    // empty text.
    case 3: return up_to_zero(p + 1, n - 1);
    }
    return "";
}

unsigned long syncsafe(const unsigned char *p)
{
    // For example, bytes 00 00 02 01 give (2 << 7) | 1 = 257. The top bit of each byte is dropped.
    return (p[0] & 0x7Ful) << 21 | (p[1] & 0x7Ful) << 14 | (p[2] & 0x7Ful) << 7 | (p[3] & 0x7Ful);
}

void read_id3(const unsigned char *d, size_t size, song_tags &t)
{
    if (size < 10)
        return;
    const int version = d[3];
    // The tag's size excludes its 10-byte header. end is capped at `size` so that a cut file is
    // never read past its end.
    const size_t end = std::min(size, 10 + static_cast<size_t>(syncsafe(d + 6)));
    size_t i = 10;
    if (d[5] & 0x40 && version >= 3 && i + 4 <= end) // an extended header
        i += version == 4 ? syncsafe(d + i) : 4 + (d[i] << 24 | d[i + 1] << 16 | d[i + 2] << 8 | d[i + 3]);
    const size_t head = version == 2 ? 6 : 10;
    // Version 2 frames have a 3-byte id and a 3-byte size. Versions 3 and 4 have a 4-byte id, a
    // 4-byte size and 2 flag bytes. A zero byte where an id would start is padding and ends the
    // walk.
    while (i + head <= end && d[i] != 0) {
        std::string id(reinterpret_cast<const char *>(d + i), version == 2 ? 3 : 4);
        unsigned long n = version == 2 ? (d[i + 3] << 16 | d[i + 4] << 8 | d[i + 5])
                          : version == 4 ? syncsafe(d + i + 4)
                                         : (static_cast<unsigned long>(d[i + 4]) << 24 |
                                            d[i + 5] << 16 | d[i + 6] << 8 | d[i + 7]);
        i += head;
        // Written as a subtraction so that a huge frame size cannot wrap i + n around.
        if (n > end - i)
            break;
        // A later frame with the same id replaces the earlier text.
        if (id == "TIT2" || id == "TT2")
            t.title = id3_text(d + i, n);
        else if (id == "TPE1" || id == "TP1")
            t.artist = id3_text(d + i, n);
        i += n;
    }
}

uint32_t le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

bool key_is(const std::string &comment, const char *key, std::string &value)
{
    size_t eq = comment.find('=');
    // The key must be exactly the text before the first '='. That text is upper-cased before
    // comparing, so "title=" and "Title=" both match; `key` itself must be upper case.
    if (eq == std::string::npos || eq != std::strlen(key))
        return false;
    for (size_t k = 0; k < eq; ++k)
        if (std::toupper(static_cast<unsigned char>(comment[k])) != key[k])
            return false;
    value = comment.substr(eq + 1);
    return true;
}

// The Vorbis comment header ("\x03vorbis"), read where it lies in the
// first page that holds it.
void read_vorbis_comments(const unsigned char *d, size_t size, song_tags &t)
{
    static const unsigned char mark[] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    // Only the first 64 KiB are searched for the marker, and only its first match is read: the
    // loop returns after it.
    const size_t look = std::min<size_t>(size, 1 << 16);
    for (size_t i = 0; i + sizeof mark <= look; ++i) {
        if (std::memcmp(d + i, mark, sizeof mark) != 0)
            continue;
        size_t p = i + sizeof mark;
        if (p + 4 > size)
            return;
        uint32_t vendor = le32(d + p);
        // The check is written as a subtraction so that a huge vendor length cannot overflow p; p
        // + 4 <= size is already known here.
        if (vendor > size - p - 4)
            return;
        p += 4 + vendor;
        if (p + 4 > size)
            return;
        uint32_t count = le32(d + p);
        p += 4;
        // The count comes from the file, so the loop also stops once fewer than 4 bytes remain.
        for (uint32_t c = 0; c < count && p + 4 <= size; ++c) {
            uint32_t n = le32(d + p);
            p += 4;
            if (n > size - p)
                return;
            std::string comment(reinterpret_cast<const char *>(d + p), n);
            p += n;
            std::string value;
            // The first TITLE and ARTIST win here, unlike ID3, where the last frame wins.
            if (t.title.empty() && key_is(comment, "TITLE", value))
                t.title = value;
            else if (t.artist.empty() && key_is(comment, "ARTIST", value))
                t.artist = value;
        }
        return;
    }
}

void read_wav_info(const unsigned char *d, size_t size, song_tags &t)
{
    size_t i = 12;
    while (i + 8 <= size) {
        uint32_t n = le32(d + i + 4);
        size_t body = i + 8;
        // A chunk claiming more than is left is cut to the rest of the file, so a truncated LIST
        // chunk is still searched.
        if (n > size - body)
            n = static_cast<uint32_t>(size - body);
        if (std::memcmp(d + i, "LIST", 4) == 0 && n >= 4 && std::memcmp(d + body, "INFO", 4) == 0) {
            size_t k = body + 4;
            while (k + 8 <= body + n) {
                uint32_t m = le32(d + k + 4);
                if (m > body + n - k - 8)
                    break;
                // The INFO texts say nothing of their encoding: kept as the
                // bytes they are (most tools now write UTF-8).
                std::string text = up_to_zero(d + k + 8, m);
                if (std::memcmp(d + k, "INAM", 4) == 0)
                    t.title = text;
                else if (std::memcmp(d + k, "IART", 4) == 0)
                    t.artist = text;
                // RIFF chunks are padded to an even length: an odd m is followed by one pad byte.
                k += 8 + m + (m & 1);
            }
        }
        i = body + n + (n & 1);
    }
}

} // namespace

song_tags read_song_tags(const unsigned char *data, size_t size)
{
    song_tags t;
    if (!data)
        return t;
    // The reader is chosen only by the leading bytes. An MP3 that does not start with an ID3v2
    // tag, or any other file, gives empty texts.
    if (size >= 10 && std::memcmp(data, "ID3", 3) == 0)
        read_id3(data, size, t);
    else if (size >= 4 && std::memcmp(data, "OggS", 4) == 0)
        read_vorbis_comments(data, size, t);
    else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0)
        read_wav_info(data, size, t);
    return t;
}
