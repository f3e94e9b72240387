// A 128-bit XXH3 hash built up piece by piece and written as 32 lowercase
// hexadecimal digits: the keys of the cache of measurements and the names of
// a report folder's maps. Numbers go in as their bits, little-endian, texts
// with their lengths first, so the same pieces give the same key from run to
// run, on any system.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class key_hasher {
public:
    key_hasher(); // throws std::bad_alloc when there is no memory for it
    ~key_hasher();
    key_hasher(const key_hasher &) = delete;
    key_hasher &operator=(const key_hasher &) = delete;

    void add_bytes(const void *data, size_t size);
    void add(uint64_t v);
    void add(double v);
    void add(int v);
    void add(bool v);
    void add(const std::string &text); // its length, then its bytes
    std::string digest() const;

private:
    void *state_; // XXH3's own, opaque here: xxhash.h is inlined where it is used
};

// The same 32 digits for bytes hashed at once.
std::string hash_of_bytes(const std::string &bytes);
