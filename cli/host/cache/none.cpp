// A build without SQLite (the Windows and browser builds): no cache. open()
// is never asked for one there (cache_available() says so first).
#include "cache/cache.h"
#include "cache/build_identity.h"
#include "cache/key.h"
#include "cache/record.h"

struct measurement_cache::impl {};

bool cache_available() { return false; }

std::unique_ptr<measurement_cache> measurement_cache::open(const std::string &, const std::string &,
                                                           std::function<void(const std::string &)>,
                                                           unsigned long long)
{
    return nullptr;
}

measurement_cache::measurement_cache(std::unique_ptr<impl> p) : p_(std::move(p)) {}
measurement_cache::~measurement_cache() = default;
bool measurement_cache::find_duration(const music_key &, double &, std::string *) { return false; }
void measurement_cache::keep_duration(const music_key &, double, const std::string &) {}
bool measurement_cache::find(const measurement_key &, measurement_result &) { return false; }
void measurement_cache::keep(const measurement_key &, const measurement_result &) {}
bool measurement_cache::kept_in_this_run(const measurement_key &) { return false; }
const std::string &measurement_cache::path() const
{
    static const std::string none;
    return none;
}

// Without a cache nothing is keyed.
music_key key_of_music(const std::string &) { return {}; }
music_key key_of_stems(const std::vector<std::string> &, const std::vector<std::string> &,
                       const std::vector<std::string> &)
{
    return {};
}
std::string hash_of_beats(const std::vector<double> &, const timing &) { return ""; }
std::string build_identity() { return ""; }

// Nothing is kept, so no raster comes back deflated to be inflated.
bool inflate_raster(const packed_raster &, std::string &) { return false; }
