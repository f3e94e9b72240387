// The measurement cache of the page's module: what the worker handed over
// for the song being measured, and what was measured afresh, in memory.
#include "cache/page_store.h"

#include <cmath>
#include <map>

#include "cache/record.h"

namespace {

using music_id = std::pair<std::string, unsigned long long>;

// Music is told apart by its hash and size together, the key of both maps below.
music_id id_of(const music_key &k) { return {k.hash, k.size}; }

struct store {
    std::map<music_id, page_music> known;  // handed over by the worker
    std::map<music_id, page_music> fresh;  // measured here, not yet taken
};

store &the_store()
{
    // One store for the whole program: every measurement_cache opened here reads and writes it,
    // whatever path it was given.
    static store s;
    return s;
}

page_music &fresh_entry(const music_key &key)
{
    page_music &m = the_store().fresh[id_of(key)];
    // A new entry comes default-made with an empty hash, so its key is set once; its duration
    // starts as NaN, so keep before keep_duration leaves the length unknown.
    if (m.key.hash.empty()) {
        m.key = key;
        m.duration = NAN;
    }
    return m;
}

} // namespace

struct measurement_cache::impl {
    std::string path;
};

bool cache_available() { return true; }

// Only the path is kept, for path(); the version, reporter and limit go unused.
std::unique_ptr<measurement_cache> measurement_cache::open(const std::string &path, const std::string &,
                                                           std::function<void(const std::string &)>,
                                                           unsigned long long)
{
    std::unique_ptr<impl> p(new impl);
    p->path = path;
    return std::unique_ptr<measurement_cache>(new measurement_cache(std::move(p)));
}

measurement_cache::measurement_cache(std::unique_ptr<impl> p) : p_(std::move(p)) {}
measurement_cache::~measurement_cache() = default;
const std::string &measurement_cache::path() const { return p_->path; }

// Music never handed over throws music_unknown first; then a length measured here wins over the
// handed-over one, and NaN in both gives false.
bool measurement_cache::find_duration(const music_key &key, double &seconds)
{
    store &s = the_store();
    auto known = s.known.find(id_of(key));
    if (known == s.known.end())
        throw music_unknown{key};
    auto fresh = s.fresh.find(id_of(key));
    if (fresh != s.fresh.end() && !std::isnan(fresh->second.duration)) {
        seconds = fresh->second.duration;
        return true;
    }
    if (std::isnan(known->second.duration))
        return false;
    seconds = known->second.duration;
    return true;
}

void measurement_cache::keep_duration(const music_key &key, double seconds)
{
    fresh_entry(key).duration = seconds;
}

bool measurement_cache::find(const measurement_key &key, measurement_result &m)
{
    store &s = the_store();
    const std::string wanted = page_record_key(key);
    // Handed-over records are searched before fresh ones; the first record with the wanted key
    // that unpacks is taken, and one that does not unpack is passed over.
    for (auto *where : {&s.known, &s.fresh}) {
        auto music = where->find(id_of(key.music));
        if (music == where->end())
            continue;
        for (const auto &r : music->second.records)
            if (r.first == wanted && unpack_measurement(r.second, m))
                return true;
    }
    return false;
}

void measurement_cache::keep(const measurement_key &key, const measurement_result &m)
{
    // Appended, never replaced: keeping the same key twice holds two records, and find takes the
    // earlier one.
    fresh_entry(key.music).records.emplace_back(page_record_key(key), pack_measurement(m));
}

std::string page_record_key(const measurement_key &key) { return key.beats + " " + key.settings; }

void page_cache_know(const music_key &key, double duration)
{
    page_music &m = the_store().known[id_of(key)];
    m.key = key;
    m.duration = duration;
}

// Records for music not yet known are dropped, so page_cache_know must come first.
void page_cache_know_record(const music_key &key, const std::string &record_key, std::string bytes)
{
    auto known = the_store().known.find(id_of(key));
    if (known != the_store().known.end())
        known->second.records.emplace_back(record_key, std::move(bytes));
}

std::vector<page_music> page_cache_take()
{
    std::vector<page_music> out;
    for (auto &entry : the_store().fresh)
        out.push_back(std::move(entry.second));
    // Emptied after moving out, so the next call returns only what was measured since.
    the_store().fresh.clear();
    return out;
}

void page_cache_clear() { the_store() = store(); }
