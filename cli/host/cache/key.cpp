/*
 * Makes the cache's keys: a music file's key from its bytes' hash and size, a key for a set of
 * stems from every stem's name, left-out mark and bytes, and a hash of beat times together with
 * their timing.
 */
#include "cache/key.h"

#include <cstdint>

#include "key_hasher.h"

namespace {

// The count goes first, so bpms {a} with stops {b,c} hash apart from bpms {a,b} with stops {c}.
void add_entries(key_hasher &h, const std::vector<timing_entry> &list)
{
    h.add(static_cast<uint64_t>(list.size()));
    for (const timing_entry &e : list) {
        h.add(e.beat);
        h.add(e.value);
    }
}

} // namespace

music_key key_of_music(const std::string &bytes)
{
    music_key k;
    k.hash = hash_of_bytes(bytes);
    k.size = bytes.size();
    return k;
}

music_key key_of_stems(const std::vector<std::string> &names, const std::vector<std::string> &bytes,
                       const std::vector<std::string> &left_out)
{
    key_hasher h;
    h.add(std::string("stems")); // never the hash of one file's bytes
    music_key k;
    // left_out and bytes are read at each index of names, so neither may be shorter than names;
    // size totals all stems' bytes.
    for (size_t i = 0; i < names.size(); ++i) {
        h.add(names[i]);
        h.add(left_out[i]);
        h.add(bytes[i]);
        k.size += bytes[i].size();
    }
    k.hash = h.digest();
    return k;
}

std::string hash_of_beats(const std::vector<double> &beats, const timing &t)
{
    key_hasher h;
    h.add(static_cast<uint64_t>(beats.size()));
    // The beats' bytes at once (as each one's bits on a little-endian
    // system, where the program runs).
    h.add_bytes(beats.data(), beats.size() * sizeof(double));
    h.add(t.offset);
    add_entries(h, t.bpms);
    add_entries(h, t.stops);
    add_entries(h, t.delays);
    add_entries(h, t.warps);
    return h.digest();
}
