/*
 * Feeds pieces into one streaming XXH3 128-bit state and writes digests as 32 hexadecimal digits,
 * high half first. Every typed add ends in add(uint64_t) as eight little-endian bytes: a double by
 * its bit pattern, an int sign-extended to 64 bits, a bool as 0 or 1. A text goes in as its
 * length, then its bytes. digest reads the state without ending it, so more pieces may follow.
 */
#include "key_hasher.h"

#include <cstring>
#include <new>
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

std::string hex(const XXH128_hash_t &h)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // High half first, each half from its top nibble down: a hash with high64 = 1 and low64 = 0
    // gives fifteen zeros, a 1, then sixteen zeros.
    for (uint64_t part : {h.high64, h.low64})
        for (int shift = 60; shift >= 0; shift -= 4)
            out += digits[(part >> shift) & 0xf];
    return out;
}

XXH3_state_t *state_of(void *state) { return static_cast<XXH3_state_t *>(state); }

} // namespace

key_hasher::key_hasher() : state_(XXH3_createState())
{
    // XXH3_createState gives null when it cannot allocate; throwing here means every other member
    // can rely on having a state.
    if (!state_)
        throw std::bad_alloc();
    XXH3_128bits_reset(state_of(state_));
}

key_hasher::~key_hasher() { XXH3_freeState(state_of(state_)); }

void key_hasher::add_bytes(const void *data, size_t size) { XXH3_128bits_update(state_of(state_), data, size); }

void key_hasher::add(uint64_t v)
{
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    add_bytes(bytes, sizeof bytes);
}

void key_hasher::add(double v)
{
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof v, "doubles of 64 bits");
    std::memcpy(&bits, &v, sizeof v);
    add(bits);
}

// Sign-extended first: -1 goes in as eight 0xff bytes, the same bytes as UINT64_MAX.
void key_hasher::add(int v) { add(static_cast<uint64_t>(static_cast<int64_t>(v))); }

void key_hasher::add(bool v) { add(static_cast<uint64_t>(v ? 1 : 0)); }

void key_hasher::add(const std::string &text)
{
    // The length before the bytes keeps neighbouring texts apart: "ab" then "c" hashes differently
    // from "a" then "bc".
    add(static_cast<uint64_t>(text.size()));
    add_bytes(text.data(), text.size());
}

std::string key_hasher::digest() const { return hex(XXH3_128bits_digest(state_of(state_))); }

std::string hash_of_bytes(const std::string &bytes) { return hex(XXH3_128bits(bytes.data(), bytes.size())); }
