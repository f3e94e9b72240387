#include "cache/record.h"

#include <cstdint>
#include <cstring>
#include <new>

#include <zlib.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// Changes whenever the fields kept below change: an older record is then
// not read (nor is a record of another layout read as this one).
const uint32_t RECORD_FORMAT = 1;

// The maps' rasters are most of a record (1.1 MB at 1200x300) and mostly
// the same dark background: kept deflated, as a tenth of that or less.
const int DEFLATE_LEVEL = 6;
// No raster grows beyond the library's largest (10000x10000, 24 bits).
const uLong LARGEST_RASTER = 300000054;

class writer {
public:
    void u32(uint32_t v) { raw(&v, sizeof v); }
    void i32(int v) { u32(static_cast<uint32_t>(v)); }
    void flag(bool v) { u32(v ? 1 : 0); }
    void number(double v) { raw(&v, sizeof v); }
    void text(const std::string &s)
    {
        u32(static_cast<uint32_t>(s.size()));
        out_.append(s);
    }
    // A raster, deflated, after its size.
    void raster(const std::string &s)
    {
        uLongf room = compressBound(static_cast<uLong>(s.size()));
        std::string packed(room, '\0');
        if (compress2(reinterpret_cast<Bytef *>(&packed[0]), &room,
                      reinterpret_cast<const Bytef *>(s.data()), static_cast<uLong>(s.size()),
                      DEFLATE_LEVEL) != Z_OK)
            throw std::bad_alloc();
        packed.resize(room);
        u32(static_cast<uint32_t>(s.size()));
        text(packed);
    }
    std::string take() { return std::move(out_); }

private:
    void raw(const void *p, size_t n) { out_.append(static_cast<const char *>(p), n); }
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
    bool raster(std::string &s)
    {
        uint32_t size = 0;
        std::string packed;
        if (!u32(size) || size > LARGEST_RASTER || !text(packed))
            return false;
        std::string out(size, '\0');
        uLongf got = size;
        if (size > 0 && (uncompress(reinterpret_cast<Bytef *>(&out[0]), &got,
                                    reinterpret_cast<const Bytef *>(packed.data()),
                                    static_cast<uLong>(packed.size())) != Z_OK ||
                         got != size))
            return false;
        s = std::move(out);
        return true;
    }
    // A count of items of at least `item_size` bytes each.
    bool count(size_t &n, size_t item_size)
    {
        uint32_t u = 0;
        if (!u32(u) || u > (in_.size() - at_) / item_size)
            return false;
        n = u;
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

void put(writer &w, const library_choice &c)
{
    w.number(c.library_offset);
    w.number(c.library_shift_ms);
    w.number(c.strength);
    w.number(c.spread_low_ms);
    w.number(c.spread_high_ms);
}

bool get(reader &r, library_choice &c)
{
    return r.number(c.library_offset) && r.number(c.library_shift_ms) && r.number(c.strength) &&
           r.number(c.spread_low_ms) && r.number(c.spread_high_ms);
}

void put(writer &w, const stretch_shift &s)
{
    w.number(s.start_s);
    w.number(s.end_s);
    w.number(s.first_beat);
    w.number(s.shift_ms);
    w.number(s.strength);
    w.flag(s.measured);
}

bool get(reader &r, stretch_shift &s)
{
    return r.number(s.start_s) && r.number(s.end_s) && r.number(s.first_beat) &&
           r.number(s.shift_ms) && r.number(s.strength) && r.flag(s.measured);
}

void put(writer &w, const drift_diagnosis &d)
{
    w.u32(static_cast<uint32_t>(d.kind));
    w.i32(d.stretches);
    w.number(d.slope_ms_per_min);
    w.number(d.jump_ms);
    w.number(d.jump_at_s);
    w.number(d.jump_beat);
    w.number(d.slope_error_ms_per_min);
    w.number(d.residual_ms);
    w.number(d.scatter_ms);
}

bool get(reader &r, drift_diagnosis &d)
{
    uint32_t kind = 0;
    if (!r.u32(kind) || kind > static_cast<uint32_t>(drift_kind::scatter))
        return false;
    d.kind = static_cast<drift_kind>(kind);
    return r.i32(d.stretches) && r.number(d.slope_ms_per_min) && r.number(d.jump_ms) &&
           r.number(d.jump_at_s) && r.number(d.jump_beat) && r.number(d.slope_error_ms_per_min) &&
           r.number(d.residual_ms) && r.number(d.scatter_ms);
}

void put(writer &w, const segment_diagnosis &s)
{
    w.number(s.first_beat);
    w.number(s.last_beat);
    w.number(s.bpm);
    w.u32(static_cast<uint32_t>(s.stretches.size()));
    for (const stretch_shift &x : s.stretches)
        put(w, x);
    put(w, s.diagnosis);
    w.number(s.suggested_bpm);
    w.number(s.bpm_precision);
    w.flag(s.bpm_checked);
    w.flag(s.bpm_agrees);
    w.number(s.checked_spread_ms);
}

bool get(reader &r, segment_diagnosis &s)
{
    size_t n = 0;
    if (!r.number(s.first_beat) || !r.number(s.last_beat) || !r.number(s.bpm) ||
        !r.count(n, 5 * sizeof(double)))
        return false;
    s.stretches.resize(n);
    for (stretch_shift &x : s.stretches)
        if (!get(r, x))
            return false;
    return get(r, s.diagnosis) && r.number(s.suggested_bpm) && r.number(s.bpm_precision) &&
           r.flag(s.bpm_checked) && r.flag(s.bpm_agrees) && r.number(s.checked_spread_ms);
}

} // namespace

std::string pack_measurement(const measurement_result &m)
{
    writer w;
    w.u32(RECORD_FORMAT);
    w.flag(m.measured);
    w.text(m.error);
    w.text(m.library_error);
    w.u32(static_cast<uint32_t>(m.choices.size()));
    for (const library_choice &c : m.choices)
        put(w, c);
    w.i32(m.map_range);
    w.raster(m.map_bmp);
    w.raster(m.map_raster);
    w.flag(m.stretches.examined);
    w.u32(static_cast<uint32_t>(m.stretches.segments.size()));
    for (const segment_diagnosis &s : m.stretches.segments)
        put(w, s);
    w.flag(m.off_beat.checked);
    w.flag(m.off_beat.stronger);
    w.number(m.off_beat.library_offset);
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
    size_t n = 0;
    if (!r.u32(format) || format != RECORD_FORMAT || !r.flag(m.measured) || !r.text(m.error) ||
        !r.text(m.library_error) || !r.count(n, 5 * sizeof(double)))
        return false;
    m.choices.resize(n);
    for (library_choice &c : m.choices)
        if (!get(r, c))
            return false;
    if (!r.i32(m.map_range) || !r.raster(m.map_bmp) || !r.raster(m.map_raster) ||
        !r.flag(m.stretches.examined) || !r.count(n, 3 * sizeof(double)))
        return false;
    m.stretches.segments.resize(n);
    for (segment_diagnosis &s : m.stretches.segments)
        if (!get(r, s))
            return false;
    if (!r.flag(m.off_beat.checked) || !r.flag(m.off_beat.stronger) ||
        !r.number(m.off_beat.library_offset) || !r.done())
        return false;
    out = std::move(m);
    return true;
}
