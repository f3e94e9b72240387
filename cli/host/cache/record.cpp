#include "cache/record.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "key_hasher.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// Changes whenever the fields kept below change: an older record is then
// not read (nor is a record of another layout read as this one).
const uint32_t RECORD_FORMAT = 2;

// The maps' rasters are most of a record (1.1 MB at 1200x300) and mostly
// the same dark background: kept deflated, as a tenth of that or less, with
// the hash of their bytes, and given back so: a run that draws no map, or
// finds the map drawn already, never inflates them.
const int DEFLATE_LEVEL = 6;
// No raster grows beyond the library's largest (10000x10000, 24 bits).
const uLong LARGEST_RASTER = 300000054;
// A raster's hash: hash_of_bytes's digits.
const size_t HASH_DIGITS = 32;

// The fields of a record are listed once, in `fields` below, and walked by
// the writer and the reader alike, so that the two can never drift apart.
// Each step returns whether it went well; the writer's always do.
class writer {
public:
    bool u32(const uint32_t &v) { return raw(&v, sizeof v); }
    bool i32(const int &v) { return u32(static_cast<uint32_t>(v)); }
    bool flag(const bool &v) { return u32(v ? 1 : 0); }
    bool number(const double &v) { return raw(&v, sizeof v); }
    bool text(const std::string &s)
    {
        u32(static_cast<uint32_t>(s.size()));
        out_.append(s);
        return true;
    }
    // A raster: its size, its bytes' hash and its bytes deflated; one the
    // cache gave back is written as it came.
    bool raster(const std::string &bytes, const packed_raster &kept)
    {
        if (bytes.empty())
            return packed(kept);
        uLongf room = compressBound(static_cast<uLong>(bytes.size()));
        packed_raster p;
        p.size = static_cast<uint32_t>(bytes.size());
        p.hash = hash_of_bytes(bytes);
        p.deflated.assign(room, '\0');
        if (compress2(reinterpret_cast<Bytef *>(&p.deflated[0]), &room,
                      reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uLong>(bytes.size()),
                      DEFLATE_LEVEL) != Z_OK)
            throw std::bad_alloc();
        p.deflated.resize(room);
        return packed(p);
    }
    template <class E> bool choice(const E &v, E)
    {
        return u32(static_cast<uint32_t>(v));
    }
    // A list after its count; `item` walks one item's fields.
    template <class T, class Item> bool list(const std::vector<T> &v, size_t, Item item)
    {
        u32(static_cast<uint32_t>(v.size()));
        for (const T &x : v)
            item(*this, x);
        return true;
    }
    std::string take() { return std::move(out_); }

private:
    bool raw(const void *p, size_t n)
    {
        out_.append(static_cast<const char *>(p), n);
        return true;
    }
    bool packed(const packed_raster &p)
    {
        u32(p.size);
        text(p.hash);
        return text(p.deflated);
    }
    std::string out_;
};

// Every read checks that the bytes hold it; a count is never trusted beyond
// what the remaining bytes can hold.
class reader {
public:
    explicit reader(const std::string &in) : in_(in) {}
    bool u32(uint32_t &v) { return raw(&v, sizeof v); }
    bool i32(int &v)
    {
        uint32_t u = 0;
        if (!u32(u))
            return false;
        v = static_cast<int>(u);
        return true;
    }
    bool flag(bool &v)
    {
        uint32_t u = 0;
        if (!u32(u) || u > 1)
            return false;
        v = u == 1;
        return true;
    }
    bool number(double &v) { return raw(&v, sizeof v); }
    bool text(std::string &s)
    {
        uint32_t n = 0;
        if (!u32(n) || n > in_.size() - at_)
            return false;
        s.assign(in_, at_, n);
        at_ += n;
        return true;
    }
    // A raster left deflated: the bytes measuring made are none.
    bool raster(std::string &bytes, packed_raster &kept)
    {
        bytes.clear();
        packed_raster p;
        if (!u32(p.size) || p.size > LARGEST_RASTER || !text(p.hash) || !text(p.deflated))
            return false;
        // None, or one with its hash and some bytes.
        if (p.size == 0 ? !p.hash.empty() || !p.deflated.empty()
                        : p.hash.size() != HASH_DIGITS || p.deflated.empty())
            return false;
        kept = std::move(p);
        return true;
    }
    // An enum's value, refused beyond its last one.
    template <class E> bool choice(E &v, E last)
    {
        uint32_t u = 0;
        if (!u32(u) || u > static_cast<uint32_t>(last))
            return false;
        v = static_cast<E>(u);
        return true;
    }
    // A list after its count, each item of at least `item_size` bytes: a
    // count the remaining bytes cannot hold is refused before anything is
    // allocated for it.
    template <class T, class Item> bool list(std::vector<T> &v, size_t item_size, Item item)
    {
        uint32_t n = 0;
        if (!u32(n) || n > (in_.size() - at_) / item_size)
            return false;
        v.resize(n);
        for (T &x : v)
            if (!item(*this, x))
                return false;
        return true;
    }
    bool done() const { return at_ == in_.size(); }

private:
    bool raw(void *p, size_t n)
    {
        if (n > in_.size() - at_)
            return false;
        std::memcpy(p, in_.data() + at_, n);
        at_ += n;
        return true;
    }
    const std::string &in_;
    size_t at_ = 0;
};

// Each record's fields, in the order they are kept. `R` is the record, const
// when it is written.
template <class Io, class R> bool choice_fields(Io &io, R &c)
{
    return io.number(c.library_offset) && io.number(c.library_shift_ms) &&
           io.number(c.strength) && io.number(c.spread_low_ms) && io.number(c.spread_high_ms);
}

template <class Io, class R> bool stretch_fields(Io &io, R &s)
{
    return io.number(s.start_s) && io.number(s.end_s) && io.number(s.first_beat) &&
           io.number(s.shift_ms) && io.number(s.strength) && io.flag(s.measured);
}

template <class Io, class R> bool drift_fields(Io &io, R &d)
{
    return io.choice(d.kind, drift_kind::scatter) && io.i32(d.stretches) &&
           io.number(d.slope_ms_per_min) && io.number(d.jump_ms) && io.number(d.jump_at_s) &&
           io.number(d.jump_beat) && io.number(d.slope_error_ms_per_min) &&
           io.number(d.residual_ms) && io.number(d.scatter_ms);
}

template <class Io, class R> bool segment_fields(Io &io, R &s)
{
    return io.number(s.first_beat) && io.number(s.last_beat) && io.number(s.bpm) &&
           io.list(s.stretches, 5 * sizeof(double),
                   [](Io &i, auto &x) { return stretch_fields(i, x); }) &&
           drift_fields(io, s.diagnosis) && io.number(s.suggested_bpm) &&
           io.number(s.bpm_precision) && io.flag(s.bpm_checked) && io.flag(s.bpm_agrees) &&
           io.number(s.checked_spread_ms);
}

template <class Io, class R> bool measurement_fields(Io &io, R &m)
{
    return io.flag(m.measured) && io.text(m.error) && io.text(m.library_error) &&
           io.list(m.choices, 5 * sizeof(double),
                   [](Io &i, auto &c) { return choice_fields(i, c); }) &&
           io.i32(m.map_range) && io.raster(m.map_bmp, m.kept_bmp) &&
           io.raster(m.map_raster, m.kept_raster) &&
           io.flag(m.stretches.examined) &&
           io.list(m.stretches.segments, 3 * sizeof(double),
                   [](Io &i, auto &s) { return segment_fields(i, s); }) &&
           io.flag(m.off_beat.checked) && io.flag(m.off_beat.stronger) &&
           io.number(m.off_beat.library_offset);
}

} // namespace

std::string pack_measurement(const measurement_result &m)
{
    writer w;
    w.u32(RECORD_FORMAT);
    measurement_fields(w, m);
    // A record damaged on the disk in a way that still reads is not taken.
    std::string out = w.take();
    uint64_t check = XXH3_64bits(out.data(), out.size());
    out.append(reinterpret_cast<const char *>(&check), sizeof check);
    return out;
}

bool unpack_measurement(const std::string &record, measurement_result &out)
{
    uint64_t check = 0;
    if (record.size() < sizeof check)
        return false;
    std::string bytes = record.substr(0, record.size() - sizeof check);
    std::memcpy(&check, record.data() + bytes.size(), sizeof check);
    if (check != XXH3_64bits(bytes.data(), bytes.size()))
        return false;
    reader r(bytes);
    measurement_result m = out;
    uint32_t format = 0;
    if (!r.u32(format) || format != RECORD_FORMAT || !measurement_fields(r, m) || !r.done())
        return false;
    out = std::move(m);
    return true;
}

bool inflate_raster(const packed_raster &kept, std::string &bytes)
{
    std::string out(kept.size, '\0');
    uLongf got = kept.size;
    if (kept.size == 0 ||
        uncompress(reinterpret_cast<Bytef *>(&out[0]), &got,
                   reinterpret_cast<const Bytef *>(kept.deflated.data()),
                   static_cast<uLong>(kept.deflated.size())) != Z_OK ||
        got != kept.size)
        return false;
    bytes = std::move(out);
    return true;
}
