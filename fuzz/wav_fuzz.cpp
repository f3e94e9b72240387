// The WAV reader (and through it the MS ADPCM decoder and MP3-in-WAV) with
// structure-aware inputs. Plain byte mutation rarely keeps a chunk list
// walkable or a format chunk meaningful, so this fuzzer's own mutator reads
// the input as a RIFF chunk list and changes it a chunk at a time: a field
// of the format chunk set to a value that decides a branch, a body mutated,
// a size field made short, long, odd or "to the end", chunks added, dropped,
// repeated or swapped, the file cut. Inputs are plain WAV files, so the
// fixtures seed it and any finding replays as a file.
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "fuzz_checks.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

namespace {

struct chunk {
    uint8_t id[4];
    uint32_t size;             // the size field as stored
    std::vector<uint8_t> body; // the bytes present (the size field may differ)
    bool pad;                  // a pad byte follows
};

struct wav {
    uint8_t header[12];
    std::vector<chunk> chunks;
    std::vector<uint8_t> tail; // fewer than 8 bytes after the last chunk
};

uint32_t le32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

void put16(std::vector<uint8_t> &body, size_t at, uint32_t v)
{
    if (body.size() < at + 2)
        body.resize(at + 2);
    body[at] = v & 0xff;
    body[at + 1] = (v >> 8) & 0xff;
}

void put32(std::vector<uint8_t> &body, size_t at, uint32_t v)
{
    put16(body, at, v & 0xffff);
    put16(body, at + 2, v >> 16);
}

// Reads a chunk list the lenient way: a size beyond the input takes what is
// left. False when the bytes do not start with a RIFF header.
bool parse(const uint8_t *data, size_t size, wav &out)
{
    if (size < 12 || memcmp(data, "RIFF", 4) != 0)
        return false;
    memcpy(out.header, data, 12);
    size_t p = 12;
    while (size - p >= 8) {
        chunk c;
        memcpy(c.id, data + p, 4);
        c.size = le32(data + p + 4);
        p += 8;
        size_t take = c.size < size - p ? c.size : size - p;
        c.body.assign(data + p, data + p + take);
        p += take;
        c.pad = (c.size & 1) && take == c.size && p < size;
        if (c.pad)
            ++p;
        out.chunks.push_back(std::move(c));
    }
    out.tail.assign(data + p, data + size);
    return true;
}

std::vector<uint8_t> serialize(const wav &w)
{
    std::vector<uint8_t> out(w.header, w.header + 12);
    for (const chunk &c : w.chunks) {
        out.insert(out.end(), c.id, c.id + 4);
        for (int i = 0; i < 4; ++i)
            out.push_back((c.size >> (8 * i)) & 0xff);
        out.insert(out.end(), c.body.begin(), c.body.end());
        if (c.pad)
            out.push_back(0);
    }
    out.insert(out.end(), w.tail.begin(), w.tail.end());
    return out;
}

template <class T, size_t N>
T pick(std::minstd_rand &rng, const T (&values)[N])
{
    return values[rng() % N];
}

chunk *find(wav &w, const char *id)
{
    for (chunk &c : w.chunks)
        if (memcmp(c.id, id, 4) == 0)
            return &c;
    return nullptr;
}

chunk make_chunk(std::minstd_rand &rng)
{
    static const char *const IDS[] = {"fmt ", "data", "LIST", "fact", "JUNK"};
    chunk c;
    if (rng() % 6 == 0)
        for (uint8_t &b : c.id)
            b = rng() & 0xff;
    else
        memcpy(c.id, pick(rng, IDS), 4);
    c.body.resize(rng() % 40);
    for (uint8_t &b : c.body)
        b = rng() & 0xff;
    c.size = (uint32_t)c.body.size();
    c.pad = c.size & 1;
    return c;
}

// Sets one field of the format chunk (made when missing) to a value that
// one of the reader's or the ADPCM decoder's checks turns on.
void mutate_format(std::minstd_rand &rng, wav &w)
{
    chunk *fmt = find(w, "fmt ");
    if (!fmt) {
        chunk c;
        memcpy(c.id, "fmt ", 4);
        c.body.assign(16, 0);
        put16(c.body, 0, 1);
        put16(c.body, 2, 1);
        put32(c.body, 4, 8000);
        put16(c.body, 14, 16);
        c.size = 16;
        c.pad = false;
        w.chunks.insert(w.chunks.begin(), c);
        fmt = &w.chunks.front();
    }
    std::vector<uint8_t> &b = fmt->body;
    static const uint32_t FORMATS[] = {1, 2, 3, 85, 0, 17, 0xfffe, 0xffff};
    static const uint32_t CHANNELS[] = {0, 1, 2, 3, 65535};
    static const uint32_t RATES[] = {0, 3999, 4000, 8000, 22050, 44100,
                                     100000, 100001, 0x80000000u, 0xffffffffu};
    static const uint32_t ALIGNS[] = {0, 1, 7, 8, 14, 15, 16, 17, 36, 256, 512, 2048, 65535};
    static const uint32_t BITS[] = {0, 1, 4, 7, 8, 9, 12, 16, 17, 24, 25, 32, 33, 64, 65535};
    static const uint32_t PER_BLOCK[] = {0, 1, 2, 3, 4, 500, 1017, 2041, 65535};
    static const uint32_t COEFFICIENTS[] = {0, 1, 2, 7, 8, 65535};
    static const uint32_t COEFFICIENT_VALUES[] = {0, 256, 512, 0xff00, 0x8000, 0x7fff, 0xfe30};
    static const size_t LENGTHS[] = {0, 14, 15, 16, 18, 20, 21, 22, 50, 52};
    switch (rng() % 9) {
    case 0: put16(b, 0, pick(rng, FORMATS)); break;
    case 1: put16(b, 2, pick(rng, CHANNELS)); break;
    case 2: put32(b, 4, pick(rng, RATES)); break;
    case 3: put16(b, 12, pick(rng, ALIGNS)); break;
    case 4: put16(b, 14, pick(rng, BITS)); break;
    case 5: put16(b, 18, pick(rng, PER_BLOCK)); break;
    case 6: put16(b, 20, pick(rng, COEFFICIENTS)); break;
    case 7: put16(b, 22 + 2 * (rng() % 16), pick(rng, COEFFICIENT_VALUES)); break;
    case 8: b.resize(pick(rng, LENGTHS)); break;
    }
    if (rng() % 4)
        fmt->size = (uint32_t)b.size();
    fmt->pad = fmt->size & 1 && fmt->size == b.size();
}

void mutate_size(std::minstd_rand &rng, chunk &c)
{
    uint32_t n = (uint32_t)c.body.size();
    const uint32_t choices[] = {n, n + 1, n ? n - 1 : 0, n | 1, 0, 0xffffffffu,
                                0x80000000u, 0x7fffffffu, n + 2, (uint32_t)rng()};
    c.size = pick(rng, choices);
    c.pad = (c.size & 1) && c.size == n && (rng() & 1);
}

void mutate_body(std::minstd_rand &rng, chunk &c, size_t room)
{
    bool exact = c.size == c.body.size();
    size_t size = c.body.size();
    size_t max = size + room;
    c.body.resize(max ? max : 1);
    size = LLVMFuzzerMutate(c.body.data(), size, c.body.size());
    c.body.resize(size);
    if (exact)
        c.size = (uint32_t)size;
    c.pad = (c.size & 1) && c.size == c.body.size();
    (void)rng;
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size,
                                          size_t max_size, unsigned int seed)
{
    std::minstd_rand rng(seed);
    wav w;
    if (rng() % 16 == 0 || !parse(data, size, w)) {
        // Now and then plain byte mutation; and always for input that lost
        // its RIFF header, with one in two given a fresh header.
        if (size >= 12 && memcmp(data, "RIFF", 4) != 0 && (rng() & 1)) {
            memcpy(data, "RIFF\0\0\0\0WAVE", 12);
            return size;
        }
        return LLVMFuzzerMutate(data, size, max_size);
    }
    size_t room = max_size > size ? max_size - size : 0;
    switch (rng() % 8) {
    case 0:
    case 1:
        mutate_format(rng, w);
        break;
    case 2:
    case 3:
        if (!w.chunks.empty())
            mutate_body(rng, w.chunks[rng() % w.chunks.size()], room < 4096 ? room : 4096);
        break;
    case 4:
        if (!w.chunks.empty())
            mutate_size(rng, w.chunks[rng() % w.chunks.size()]);
        break;
    case 5: { // add, drop, repeat or swap chunks
        size_t n = w.chunks.size();
        switch (rng() % 4) {
        case 0: w.chunks.insert(w.chunks.begin() + (n ? rng() % (n + 1) : 0), make_chunk(rng)); break;
        case 1: if (n) w.chunks.erase(w.chunks.begin() + rng() % n); break;
        case 2: if (n) w.chunks.insert(w.chunks.begin() + rng() % (n + 1), w.chunks[rng() % n]); break;
        case 3: if (n > 1) std::swap(w.chunks[rng() % n], w.chunks[rng() % n]); break;
        }
        break;
    }
    case 6: { // the header: RIFF size, or the form type
        if (rng() & 1)
            memcpy(w.header + 4, "\xff\xff\xff\xff", 4);
        else
            memcpy(w.header + 8, rng() % 4 ? "WAVE" : "WAVX", 4);
        break;
    }
    case 7:
        break; // cut below
    }
    std::vector<uint8_t> out = serialize(w);
    if (out.size() > max_size)
        out.resize(max_size);
    if (rng() % 8 == 0 && !out.empty())
        out.resize(rng() % out.size());
    memcpy(data, out.data(), out.size());
    return out.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    decode_and_check(data, size);
    return 0;
}
