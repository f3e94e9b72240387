/*
 * Decodes each distinct music file of a song once and turns each timing unit's chart into the beat
 * times heard within the music. The library measures those beats, and its choices are copied into
 * the unit's result, optionally with a map image written. measure_song owns the decoded songs and
 * calls sp_free on every one at the end. decode serialises WAV decoding through the caller's
 * mutex.
 */
#include "measure.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include <syncprobe.h>

#include "files.h"
#include "png.h"
#include "text.h"

namespace fs = std::filesystem;

namespace {

// This is the cap passed to heard_beat_times; going over it is reported to the user as a #BPMS
// problem.
const size_t MAX_BEATS = 1000000;

struct decoded {
    sp_song *song = nullptr;
    std::string error; // copied: the library's text may live in a shared buffer
};

std::string too_large(const std::string &path)
{
    return "the music file " + path + " is too large (2 GiB or more)";
}

// Returns the pointer sp_decode gave together with any error text; measure_song frees whatever
// pointer is stored, whether or not an error came with it.
decoded decode(const std::string &path, std::mutex &wav_lock)
{
    decoded d;
    // The library takes less than 2 GiB: a larger file is refused before
    // its bytes are read into memory.
    unsigned long long size = 0;
    // When file_size fails, this check is skipped, and the size test after reading still applies.
    if (file_size(path, size) && size > static_cast<unsigned long long>(INT_MAX)) {
        d.error = too_large(path);
        return d;
    }
    std::string bytes;
    int err = 0;
    switch (read_file(path, bytes, err)) {
    case read_status::ok:
        break;
    case read_status::cannot_open:
        d.error = "cannot open the music file " + path + ": " + std::strerror(err);
        return d;
    case read_status::cannot_read:
        d.error = "cannot read the music file " + path;
        return d;
    }
    if (bytes.size() > static_cast<size_t>(INT_MAX)) { // it grew meanwhile
        d.error = too_large(path);
        return d;
    }
    // Only the WAV reader writes the library's one shared message buffer,
    // and only files that begin with "RIFF" reach it; those decode one at a
    // time and their error text is copied before the next may run.
    bool wav = bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0;
    // The lock is deferred, so non-WAV files decode concurrently; for WAV it is held until `d`
    // returns, after the error text has been copied.
    std::unique_lock<std::mutex> lock(wav_lock, std::defer_lock);
    if (wav)
        lock.lock();
    d.song = sp_decode(bytes.data(), static_cast<int>(bytes.size()));
    const char *e = sp_error(d.song);
    if (e)
        d.error = std::string(e) + " (" + path + ")";
    return d;
}

std::string safe_label(const std::string &label)
{
    std::string out;
    for (char c : label)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '-';
    return out;
}

void write_map(sp_song *song, unit_result &u, const map_request &map)
{
    std::string error;
    const unsigned char *bmp = nullptr;
    // The BMP is made once; for a .bmp target its bytes are written unchanged, otherwise they are
    // converted to PNG.
    int size = sp_map_bmp(song, map.width, map.height, &bmp);
    if (lower_extension(u.map_path) == ".bmp") {
        std::string why;
        if (size <= 0 ||
            !write_file(u.map_path, std::string(reinterpret_cast<const char *>(bmp),
                                                static_cast<size_t>(size)),
                        why))
            error = "cannot write " + u.map_path;
    } else if (size <= 0) {
        error = "the library made no map";
    } else {
        std::string png, why;
        // png_from_bmp puts its own reason in `error` when it fails, and the write is attempted
        // only after a successful conversion.
        if (png_from_bmp(bmp, size, png, error) && !write_file(u.map_path, png, why))
            error = "cannot write " + u.map_path + ": " + why;
    }
    // A failed map leaves the measurement intact: only map_error is set, and map_path is cleared
    // so that no map is reported.
    if (!error.empty()) {
        u.map_error = error;
        u.map_path.clear();
    }
}

void measure_unit(sp_song *song, unit_result &u, const map_request &map)
{
    u.duration = sp_duration(song);
    bool capped = false;
    // The beat times come from the unit's timing, the music's duration and the unit's last beat;
    // `capped` signals more than MAX_BEATS.
    std::vector<double> beats =
        heard_beat_times(u.unit.t, u.duration, u.unit.last_beat, MAX_BEATS, &capped);
    if (capped) {
        u.error = "more than a million beats: check #BPMS";
        return;
    }
    if (beats.empty()) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f s", u.duration);
        u.error = std::string("no beat of the chart falls inside the music (") + seconds +
                  "): check #OFFSET and #BPMS";
        return;
    }
    u.beat_count = static_cast<int>(beats.size());
    if (sp_measure(song, beats.data(), u.beat_count, u.unit.t.offset) != 0) {
        const char *e = sp_error(song);
        u.error = e ? e : "the measurement failed";
        return;
    }
    int n = sp_choice_count(song);
    // Choices are copied in the library's order; spread index 0 is the low end and index 1 the
    // high end.
    for (int i = 0; i < n; ++i) {
        choice_result c;
        c.offset = sp_choice_offset(song, i);
        c.shift_ms = sp_choice_shift(song, i);
        c.strength = sp_choice_strength(song, i);
        c.spread_low_ms = sp_choice_spread(song, i, 0);
        c.spread_high_ms = sp_choice_spread(song, i, 1);
        u.choices.push_back(c);
    }
    u.measured = n > 0;
    if (!u.measured) {
        u.error = "the measurement found no choice";
        return;
    }
    u.map_range = sp_map_range(song);
    if (!map.path.empty()) {
        // With a unit label, the file becomes the base's stem plus "-" plus the label; for
        // example, "m.png" with label "Hard" becomes "m-Hard.png".
        u.map_path = map_path_for(map.path, u.unit.label);
        write_map(song, u, map);
    }
}

} // namespace

std::string map_path_for(const std::string &base, const std::string &label)
{
    if (label.empty())
        return base;
    fs::path p(base);
    fs::path name = p.stem().string() + "-" + safe_label(label) + p.extension().string();
    return (p.parent_path() / name).string();
}

void measure_song(song_result &s, const map_request &map, std::mutex &wav_lock)
{
    // The map is keyed by the resolved music path, so units that share a file decode it once and
    // each receives that decode's error.
    std::map<std::string, decoded> songs;
    for (unit_result &u : s.units) {
        if (!u.unit.error.empty()) {
            // A unit that carries a load error, such as missing music, is never decoded.
            u.error = u.unit.error;
            continue;
        }
        auto it = songs.find(u.unit.music);
        if (it == songs.end())
            it = songs.emplace(u.unit.music, decode(u.unit.music, wav_lock)).first;
        if (!it->second.error.empty())
            u.error = it->second.error;
        else
            measure_unit(it->second.song, u, map);
    }
    for (auto &entry : songs)
        sp_free(entry.second.song);
}
