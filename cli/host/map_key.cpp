/*
 * Folds everything that decides a labelled map's pixels into one key_hasher: a fixed tag, the
 * drawing program, the raster's hash, then each label field. map_key hashes the raster and passes
 * the hash to map_key_of_hash, so raw raster bytes and a stored hash of them give the same key.
 */
#include "map_key.h"

#include <string>
#include <vector>

#include "key_hasher.h"

namespace {

// One overload per item type lets add_list take vectors of numbers, texts or the map structs
// alike.
void add_item(key_hasher &h, double v) { h.add(v); }
void add_item(key_hasher &h, const std::string &v) { h.add(v); }
void add_item(key_hasher &h, const map_beat &b)
{
    h.add(b.beat);
    h.add(b.time_s);
}
void add_item(key_hasher &h, const map_choice &c)
{
    h.add(c.lag_ms);
    h.add(c.text);
}
void add_item(key_hasher &h, const map_stretch &s)
{
    h.add(s.start_s);
    h.add(s.end_s);
    h.add(s.shift_ms);
    h.add(s.measured);
}

// A list: its length, then its items.
template <class T> void add_list(key_hasher &h, const std::vector<T> &list)
{
    // The count first keeps neighbouring lists apart: [a] then [b, c] hashes differently from [a,
    // b] then [c].
    h.add(static_cast<uint64_t>(list.size()));
    for (const T &item : list)
        add_item(h, item);
}

} // namespace

std::string map_key(const std::string &raster, const map_labels &labels, const std::string &drawn_by)
{
    return map_key_of_hash(hash_of_bytes(raster), labels, drawn_by);
}

std::string map_key_of_hash(const std::string &raster_hash, const map_labels &labels,
                            const std::string &drawn_by)
{
    key_hasher h;
    // A fixed tag leads the pieces, so these keys differ from hashes of the same pieces without
    // it.
    h.add(std::string("labelled map, PNG")); // what is drawn
    h.add(drawn_by);
    // The raster goes in as its 32-digit hash text, not its bytes, which is why both entry points
    // agree.
    h.add(raster_hash);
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
    add_list(h, labels.beats);
    add_list(h, labels.choices);
    h.add(labels.last_beat_s);
    add_list(h, labels.stretches);
    h.add(labels.jump_at_s);
    add_list(h, labels.diagnosis);
    h.add(labels.trace);
    add_list(h, labels.profile);
    return h.digest();
}
