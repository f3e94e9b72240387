// The cache of measurements: what the library measured for a music file and
// a list of beats, kept in an SQLite file so that a run over songs that did
// not change measures nothing again. Judging, the target, the words and
// --apply always run afresh on what it gives back.
//
// One handle for the run, shared by its threads. Every problem with the
// file (a folder that cannot be written, a full disk, a file that is not a
// cache) is said once through `say` and the run goes on without it: the
// cache never makes a run fail.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "judging/result.h"

// Which music: its bytes' hash and their number.
struct music_key {
    std::string hash;          // of the bytes, hexadecimal
    unsigned long long size = 0;
};

// Which measurement: the music, the beats the program walked (with the
// timing they came from), and the settings that change what is measured.
struct measurement_key {
    music_key music;
    std::string beats;         // hash of the beat times and the timing
    std::string settings;      // the thresholds that decide the stretches, the maps asked for
};

class measurement_cache {
public:
    // The most the cache keeps of measurements: beyond it, those used
    // longest ago are dropped at the end of a run.
    static const unsigned long long DEFAULT_LIMIT_BYTES = 256ull << 20;

    // Opens (or makes) the cache at `path` for this program (`version`
    // names the program and library: another's entries are never used).
    // Null when it cannot be used; `say` has then said why.
    static std::unique_ptr<measurement_cache>
    open(const std::string &path, const std::string &version,
         std::function<void(const std::string &)> say,
         unsigned long long limit_bytes = DEFAULT_LIMIT_BYTES);
    ~measurement_cache(); // records what was used, drops what is beyond the limit

    // The decoded music's length in seconds, when this music was decoded
    // before, and what was said of how it was made (which stems a mix
    // holds; "" for a file of its own).
    bool find_duration(const music_key &key, double &seconds, std::string *note = nullptr);
    void keep_duration(const music_key &key, double seconds, const std::string &note = "");

    // The measured part of a timing's result (the choices, the spreads, the
    // stretches, the off-beat check, the maps' rasters, or why it failed).
    bool find(const measurement_key &key, measurement_result &m);
    void keep(const measurement_key &key, const measurement_result &m);

    // Whether what is kept under `key` was kept by this run (another timing
    // of the same music and beats measured it), not by an earlier one.
    bool kept_in_this_run(const measurement_key &key);

    const std::string &path() const;

    measurement_cache(const measurement_cache &) = delete;
    measurement_cache &operator=(const measurement_cache &) = delete;

    struct impl;

private:
    explicit measurement_cache(std::unique_ptr<impl> p);
    std::unique_ptr<impl> p_;
};

// Where the cache lives unless --cache says: $XDG_CACHE_HOME/syncprobe/ or
// ~/.cache/syncprobe/ (Windows: %LOCALAPPDATA%\syncprobe\). "" when none of
// those is set.
std::string default_cache_path();

// Whether this build has the cache at all (not without SQLite).
bool cache_available();
