#include "map_key.h"

#include <cstdint>
#include <cstring>
#include <vector>
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

struct key_hasher {
    XXH3_state_t *state = XXH3_createState();
    key_hasher() { XXH3_128bits_reset(state); }
    ~key_hasher() { XXH3_freeState(state); }
    key_hasher(const key_hasher &) = delete;
    key_hasher &operator=(const key_hasher &) = delete;

    void add(uint64_t v)
    {
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(v >> (8 * i));
        XXH3_128bits_update(state, bytes, sizeof bytes);
    }
    void add(double v)
    {
        uint64_t bits = 0;
        static_assert(sizeof bits == sizeof v, "doubles of 64 bits");
        std::memcpy(&bits, &v, sizeof v);
        add(bits);
    }
    void add(int v) { add(static_cast<uint64_t>(static_cast<int64_t>(v))); }
    void add(bool v) { add(static_cast<uint64_t>(v ? 1 : 0)); }
    void add(const std::string &text)
    {
        add(static_cast<uint64_t>(text.size()));
        XXH3_128bits_update(state, text.data(), text.size());
    }
    template <class T> void add(const std::vector<T> &list)
    {
        add(static_cast<uint64_t>(list.size()));
        for (const T &item : list)
            add_item(item);
    }
    void add_item(double v) { add(v); }
    void add_item(const std::string &v) { add(v); }
    void add_item(const map_beat &b)
    {
        add(b.beat);
        add(b.time_s);
    }
    void add_item(const map_choice &c)
    {
        add(c.lag_ms);
        add(c.text);
    }
    void add_item(const map_stretch &s)
    {
        add(s.start_s);
        add(s.end_s);
        add(s.shift_ms);
        add(s.measured);
    }

    std::string digest()
    {
        XXH128_hash_t h = XXH3_128bits_digest(state);
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (uint64_t part : {h.high64, h.low64})
            for (int shift = 60; shift >= 0; shift -= 4)
                out += digits[(part >> shift) & 0xf];
        return out;
    }
};

} // namespace

std::string map_key(const std::string &raster, const map_labels &labels, const std::string &drawn_by)
{
    key_hasher h;
    h.add(std::string("labelled map, PNG")); // what is drawn
    h.add(drawn_by);
    h.add(raster);
    // Every field of map_labels, in its order there: a field added there
    // is added here.
    h.add(labels.title);
    h.add(labels.chart);
    h.add(labels.bpm);
    h.add(labels.offset);
    h.add(labels.offset_name);
    h.add(labels.target);
    h.add(labels.range_ms);
    h.add(labels.target_ms);
    h.add(labels.duration_s);
    h.add(labels.beats);
    h.add(labels.choices);
    h.add(labels.last_beat_s);
    h.add(labels.stretches);
    h.add(labels.jump_at_s);
    h.add(labels.diagnosis);
    h.add(labels.trace);
    h.add(labels.profile);
    return h.digest();
}
