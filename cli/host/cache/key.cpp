#include "cache/key.h"

#include <cstdint>
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

std::string hex(const XXH128_hash_t &h)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint64_t part : {h.high64, h.low64})
        for (int shift = 60; shift >= 0; shift -= 4)
            out += digits[(part >> shift) & 0xf];
    return out;
}

// Numbers are hashed as their bytes: two timings hash alike only when every
// number is exactly the same.
struct hasher {
    XXH3_state_t *state = XXH3_createState();
    hasher() { XXH3_128bits_reset(state); }
    ~hasher() { XXH3_freeState(state); }
    hasher(const hasher &) = delete;
    hasher &operator=(const hasher &) = delete;
    void add(const void *data, size_t size) { XXH3_128bits_update(state, data, size); }
    void add(double v) { add(&v, sizeof v); }
    void add(uint64_t v) { add(&v, sizeof v); }
    void add(const std::vector<timing_entry> &list)
    {
        add(static_cast<uint64_t>(list.size()));
        for (const timing_entry &e : list) {
            add(e.beat);
            add(e.value);
        }
    }
    std::string digest() { return hex(XXH3_128bits_digest(state)); }
};

} // namespace

music_key key_of_music(const std::string &bytes)
{
    music_key k;
    k.hash = hex(XXH3_128bits(bytes.data(), bytes.size()));
    k.size = bytes.size();
    return k;
}

std::string hash_of_beats(const std::vector<double> &beats, const timing &t)
{
    hasher h;
    h.add(static_cast<uint64_t>(beats.size()));
    h.add(beats.data(), beats.size() * sizeof(double));
    h.add(t.offset);
    h.add(t.bpms);
    h.add(t.stops);
    h.add(t.delays);
    h.add(t.warps);
    return h.digest();
}
