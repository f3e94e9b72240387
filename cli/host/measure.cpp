#include "measure.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include <syncprobe.h>

#include "cache/cache.h"
#include "cache/key.h"
#include "music/expected_length.h"
#include "music/wav_header.h"
#include "reports/explain.h"
#include "files/files.h"
#include "text/paths.h"
#include "hearing.h"
#include "map_style.h"
#include "off_beats.h"
#include "stems.h"
#include "stretches.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

const size_t MAX_BEATS = 1000000;
// Strengths that round to 0.00 are no choice worth showing.
const double MIN_SHOWN_STRENGTH = 0.005;

// Why the music was not decoded, as far as the program tells the cases
// apart: it says more about a kind it knows.
enum class decode_failure {
    none,
    unread,                // the file could not be read: `error` is the program's
    extensible_wav,        // the library refused a WAV in the wrapper the games do not play
    refused,               // the library refused it for another reason
};

// Music shorter than this holds no song: a file cut short or empty.
constexpr double MIN_MUSIC_SECONDS = 1.0;

struct decoded {
    sp_song *song = nullptr;
    bool borrowed = false;  // the song is the caller's (music in hand), not freed here
    std::string bytes;      // the file's, until it is decoded (with a cache, only when needed)
    music_key key;          // with a cache: which music this is
    double duration = 0;    // s of decoded music, from the cache or from decoding
    decode_failure failure = decode_failure::none;
    std::string error; // copied: the library's text may live in a shared buffer
    bool mp3 = false;
    mp3_timeline timeline;
    double expected = NAN; // s the container promises
    stems_read stems;      // a mix's stems as read, until they are mixed (with a cache, only
                           // when needed)
};

std::string too_large(const std::string &path)
{
    return "the music file " + path + " is too large (2 GiB or more)";
}

// Why the music was not decoded, with what to do where the program knows.
std::string failure_text(const decoded &d)
{
    switch (d.failure) {
    case decode_failure::none: return "";
    case decode_failure::extensible_wav:
        return d.error + ": convert it to Ogg Vorbis or to 16-bit PCM WAV (ffmpeg and sox write "
                         "24-bit and float WAVs this way)";
    case decode_failure::unread:
    case decode_failure::refused: return d.error;
    }
    return d.error;
}

} // namespace

// The music file's bytes, read at the edge. Errors name no file: the
// caller adds the music file's name where the song given is not the music
// file itself.
bool read_music(const std::string &path, std::string &bytes, std::string &error)
{
    // The library takes less than 2 GiB: a larger file is refused before
    // its bytes are read into memory.
    unsigned long long size = 0;
    if (file_size(path, size) && size > static_cast<unsigned long long>(INT_MAX)) {
        error = too_large(path);
        return false;
    }
    int err = 0;
    switch (read_file(path, bytes, err)) {
    case read_status::ok:
        break;
    case read_status::cannot_open:
        error = std::string("cannot open the music file: ") + std::strerror(err);
        return false;
    case read_status::cannot_read:
        error = std::string("cannot read the music file") + (err ? ": " + std::string(std::strerror(err)) : "");
        return false;
    case read_status::not_regular:
        error = "the music file is not a regular file";
        return false;
    }
    if (bytes.size() > static_cast<size_t>(INT_MAX)) { // it grew meanwhile
        error = too_large(path);
        return false;
    }
    return true;
}

namespace {

// What the file says of its own length and timeline, read from its bytes
// without decoding them.
void describe(decoded &d)
{
    const unsigned char *data = reinterpret_cast<const unsigned char *>(d.bytes.data());
    d.expected = expected_seconds(data, d.bytes.size());
    bool ogg = d.bytes.size() >= 4 && std::memcmp(d.bytes.data(), "OggS", 4) == 0;
    bool wav = d.bytes.size() >= 4 && std::memcmp(d.bytes.data(), "RIFF", 4) == 0;
    if (!ogg && !wav) {
        d.timeline = read_mp3_timeline(data, d.bytes.size());
        d.mp3 = d.timeline.mp3;
    }
}

// The music decoded from its bytes (which are then let go); stems left
// unmixed are mixed first.
void decode_now(decoded &d)
{
    if (!d.stems.paths.empty()) {
        music_bytes m;
        bool mixed = mix_stems(d.stems, m);
        d.stems = stems_read();
        if (!mixed) {
            d.error = m.error;
            d.failure = decode_failure::unread;
            return;
        }
        d.bytes = std::move(m.bytes);
    }
    const unsigned char *data = reinterpret_cast<const unsigned char *>(d.bytes.data());
    bool ogg = d.bytes.size() >= 4 && std::memcmp(d.bytes.data(), "OggS", 4) == 0;
    d.song = sp_decode(d.bytes.data(), static_cast<int>(d.bytes.size()));
    const char *e = sp_error(d.song);
    if (e && ogg && std::strcmp(e, "out of memory") == 0) {
        // What the Vorbis decoder says of headers that end too soon.
        d.error = "the Ogg file is cut or damaged: its headers cannot be decoded";
        d.failure = decode_failure::refused;
    } else if (e) {
        d.error = e;
        // The library's texts are for people; the file's own format code
        // tells which refusal this is.
        wav_header header = read_wav_header(data, d.bytes.size());
        d.failure = header.wav && header.format == WAV_FORMAT_EXTENSIBLE
                        ? decode_failure::extensible_wav
                        : decode_failure::refused;
    } else {
        d.duration = sp_duration(d.song);
    }
    std::string().swap(d.bytes);
}

// The music of a timing, its file or its stems played together, read; with
// a cache that knows its length it is decoded only when a timing must be
// measured afresh. Music in hand is neither read nor decoded again.
decoded decode(const timing_unit &u, std::string &note, measurement_cache *cache,
               music_in_hand *in_hand)
{
    decoded d;
    // The cache knows a mix by its stems' own bytes: a song measured before
    // mixes and decodes nothing.
    const bool stems_key = cache && u.stems.size() > 1;
    music_bytes m;
    bool read = true;
    if (stems_key) {
        read_stems(u, d.stems);
        std::vector<std::string> names;
        for (const std::string &path : d.stems.paths)
            names.push_back(utf8_of(fs_path(path).filename()));
        d.key = key_of_stems(names, d.stems.bytes, d.stems.why);
        if (cache->find_duration(d.key, d.duration, &note)) {
            d.expected = d.duration; // the mix is a WAV of exactly its own length
            return d;
        }
        read = mix_stems(d.stems, m);
        d.stems = stems_read();
    } else if (in_hand) {
        m.bytes = std::move(in_hand->bytes);
    } else {
        read = read_unit_music(u, m);
    }
    if (!read) {
        d.error = m.error;
        d.failure = decode_failure::unread;
        return d;
    }
    note = m.note;
    d.bytes = std::move(m.bytes);
    describe(d);
    bool known = false;
    if (cache && !stems_key) {
        d.key = key_of_music(d.bytes);
        known = cache->find_duration(d.key, d.duration);
    }
    if (in_hand) {
        d.song = in_hand->song;
        d.borrowed = true;
        d.duration = sp_duration(d.song);
        std::string().swap(d.bytes);
    } else if (known) {
        return d;
    } else {
        decode_now(d);
    }
    if (cache && !known && d.failure == decode_failure::none)
        cache->keep_duration(d.key, d.duration, note);
    return d;
}

std::string safe_label(const std::string &label)
{
    std::string out;
    for (char c : label)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '-';
    return out;
}

// The maps asked for, each drawn by `render` at its size: the .bmp file's
// and the labelled map's (when that differs).
template <class Render>
void keep_maps(measurement_result &m, const map_request &map, Render render)
{
    bool bmp_file = !map.path.empty() && lower_extension(map.path) == ".bmp";
    bool labelled = !bmp_file || map.keep;
    if (bmp_file)
        render(map.width, map.height, m.map_bmp);
    if (labelled && (!bmp_file || map.labelled_width != map.width ||
                     map.labelled_height != map.height))
        render(map.labelled_width, map.labelled_height, m.map_raster);
}

// The library's map as it stands after measuring the whole song: the
// stretches measured afterwards replace it. None when the library made none.
void keep_map(sp_song *song, measurement_result &m, const map_request &map)
{
    keep_maps(m, map, [&](int width, int height, std::string &out) {
        const unsigned char *bmp = nullptr;
        int size = sp_map_bmp(song, width, height, &bmp);
        if (size > 0)
            out.assign(reinterpret_cast<const char *>(bmp), static_cast<size_t>(size));
    });
}

// Where the library draws no map, the program draws what was heard around
// the beats, with the choices found on the subdivision (if any).
void keep_heard_map(const sp_song *song, const std::vector<double> &beats, measurement_result &m,
                    const map_request &map)
{
    if (map.path.empty() && !map.keep)
        return;
    m.map_range = MAP_WIDE_RANGE;
    std::vector<double> lags;
    for (const library_choice &c : m.choices)
        lags.push_back(c.library_shift_ms);
    heard_rows rows = heard_rows_of(song, beats);
    keep_maps(m, map, [&](int width, int height, std::string &out) {
        out = heard_map_bmp(rows, m.duration, m.map_range, lags, width, height);
    });
}

// The library's choices as it reads them; judging turns them to the target.
void take_choices(sp_song *song, unit_result &u)
{
    int n = sp_choice_count(song);
    for (int i = 0; i < n; ++i) {
        library_choice c;
        c.strength = sp_choice_strength(song, i);
        if (!(c.strength >= MIN_SHOWN_STRENGTH))
            continue;
        c.library_offset = sp_choice_offset(song, i);
        c.library_shift_ms = sp_choice_shift(song, i);
        c.spread_low_ms = sp_choice_spread(song, i, 0);
        c.spread_high_ms = sp_choice_spread(song, i, 1);
        u.measurement.choices.push_back(c);
    }
}

// The largest absolute sample of the decoded music, full scale 1.
double loudest_sample(const sp_song *song)
{
    int count = 0;
    const float *s = sp_samples(song, &count);
    float largest = 0;
    for (int i = 0; s && i < count; ++i)
        largest = std::max(largest, std::fabs(s[i]));
    return largest;
}

// Whether the stretches are worth measuring: the whole song gave no answer,
// or a weak one, or one whose sections disagree.
bool worth_examining(const unit_result &u, const thresholds &th)
{
    if (u.measurement.beat_count < MIN_EXAMINED_BEATS)
        return false;
    if (u.measurement.choices.empty())
        return true;
    const library_choice &c = u.measurement.choices[0];
    return c.strength < th.min_strength || c.spread_high_ms - c.spread_low_ms > th.max_spread_ms;
}

// The settings that change what is measured for the same music and beats:
// the thresholds that decide whether the stretches are measured (and when a
// suggested BPM holds), and the rasters of the maps asked for.
std::string measuring_settings(const thresholds &th, const map_request &map)
{
    std::string out = format_number("min_strength=%.17g", th.min_strength) +
                      format_number(" max_spread_ms=%.17g", th.max_spread_ms);
    if (map.path.empty() && !map.keep)
        return out;
    bool bmp_file = !map.path.empty() && lower_extension(map.path) == ".bmp";
    bool labelled = !bmp_file || map.keep;
    if (bmp_file)
        out += " bmp=" + std::to_string(map.width) + "x" + std::to_string(map.height);
    if (labelled)
        out += " raster=" + std::to_string(map.labelled_width) + "x" + std::to_string(map.labelled_height);
    return out;
}

// What the library measures on the beats: the whole song's choices and map,
// the stretches and the off-beat check, or why it failed.
void measure_beats(sp_song *song, unit_result &u, const std::vector<double> &beats,
                   const thresholds &th, const map_request &map, double expected)
{
    const timing &t = u.unit.t;
    const double last_beat = INFINITY;
    if (sp_measure(song, beats.data(), u.measurement.beat_count, t.offset) != 0) {
        const char *e = sp_error(song);
        u.measurement.library_error = e ? e : "the measurement failed";
        failure_evidence ev;
        ev.beats = u.measurement.beat_count;
        ev.decoded_s = u.measurement.duration;
        ev.expected_s = expected;
        ev.loudest = loudest_sample(song);
        const double beat_s = t.bpms.size() == 1 ? 60.0 / t.bpms[0].value : 0;
        ev.heard = hear_around(song, beats, 1000.0 * beat_s);
        u.measurement.heard_lags = ev.heard.lags;
        // Attacks on every subdivision: the beat may still show as the line
        // whose attacks are the strongest.
        failure_about_result f = judge_failure(ev);
        library_choice c;
        if (f.kind == failure_kind::every_subdivision &&
            measure_on_subdivision(song, beats, beat_s, t.offset, strongest_grid(ev.heard.cycle), c,
                                   u.measurement.subdivision)) {
            u.measurement.choices.push_back(c);
            u.measurement.measured = true;
            keep_heard_map(song, beats, u.measurement, map);
            return;
        }
        if (worth_examining(u, th)) {
            u.measurement.stretches = examine_stretches(song, t, last_beat, u.measurement.duration,
                                                        0, th.max_spread_ms);
            ev.pattern = pattern_sentence(u.measurement.stretches);
            f = judge_failure(ev);
        }
        u.measurement.failure = f;
        u.measurement.error = failure_text(f, u.unit.format);
        keep_heard_map(song, beats, u.measurement, map);
        return;
    }
    take_choices(song, u);
    u.measurement.measured = !u.measurement.choices.empty();
    if (!u.measurement.measured) {
        u.measurement.error = "the measurement found no choice";
        return;
    }
    u.measurement.map_range = sp_map_range(song);
    if (!map.path.empty() || map.keep)
        keep_map(song, u.measurement, map);
    // Measuring the stretches replaces the song's measurement: the whole
    // song's choices and map are taken above.
    if (worth_examining(u, th))
        u.measurement.stretches = examine_stretches(song, t, last_beat, u.measurement.duration,
                                        u.measurement.choices[0].library_shift_ms, th.max_spread_ms);
    u.measurement.off_beat = check_off_beats(song, t, u.measurement.duration,
                                             u.measurement.choices[0].library_shift_ms);
}

void measure_unit(decoded &d, unit_result &u, const thresholds &th, const map_request &map,
                  measurement_cache *cache)
{
    const timing &t = u.unit.t;
    u.measurement.duration = d.duration;
    u.measurement.expected_duration = d.expected;
    beat_clock clock(t);
    double chart_end = std::isfinite(u.unit.last_beat) ? clock.time_at(u.unit.last_beat) : 0;
    if (chart_end > MAX_OFFSET_SECONDS) {
        u.measurement.error = "the chart runs for " + format_number("%.0f s", chart_end) +
                  ", more than a day: longer than any music; check #BPMS and #NOTES";
        return;
    }
    u.measurement.chart_end = chart_end;
    if (u.unit.notes_end_beat > 0) {
        u.measurement.notes_end_beat = u.unit.notes_end_beat;
        u.measurement.notes_end = clock.time_at(u.unit.notes_end_beat);
    }
    // The timing goes on after the last note, and the game plays the music
    // to its end: the whole of it is measured, also for a chart in progress.
    bool capped = false;
    std::vector<double> beats =
        heard_beat_times(t, u.measurement.duration, INFINITY, MAX_BEATS, &capped);
    u.measurement.whole_song = notes_end_early(u.measurement.notes_end, u.measurement.duration);
    if (capped) {
        u.measurement.error = "more than a million beats: check #BPMS";
        return;
    }
    if (beats.empty()) {
        if (u.measurement.duration < MIN_MUSIC_SECONDS || decoded_short(u.measurement.duration, d.expected))
            u.measurement.error = "the music is empty or cut: only " + format_number("%.1f s", u.measurement.duration) +
                      " of it could be decoded";
        else
            u.measurement.error = "no beat of the chart falls inside the music (" +
                      format_number("%.1f s", u.measurement.duration) + "): check #OFFSET and #BPMS";
        return;
    }
    u.measurement.beat_count = static_cast<int>(beats.size());
    u.measurement.last_beat_time = beats.back();
    measurement_key key;
    if (cache) {
        key = {d.key, hash_of_beats(beats, t), measuring_settings(th, map)};
        // Why a measurement failed is kept in words that name the chart's
        // offset: another format's words are another entry.
        if (offset_check_words(u.unit.format) != offset_check_words(chart_format::stepmania_sm))
            key.settings += " offset_words=" + offset_check_words(u.unit.format);
        if (cache->find(key, u.measurement)) {
            // What another timing of this run measured was measured now.
            u.measurement.cached = !cache->kept_in_this_run(key);
            return;
        }
    }
    if (!d.song && d.failure == decode_failure::none)
        decode_now(d);
    if (d.failure != decode_failure::none) {
        u.measurement.error = failure_text(d);
        return;
    }
    measure_beats(d.song, u, beats, th, map, d.expected);
    if (cache)
        cache->keep(key, u.measurement);
}

} // namespace

std::string map_path_for(const std::string &base, const std::string &label)
{
    if (label.empty())
        return base;
    fs::path p = fs_path(base);
    fs::path name = fs_path(utf8_of(p.stem()) + "-" + safe_label(label) + utf8_of(p.extension()));
    return utf8_of(p.parent_path() / name);
}

void measure_song(song_result &s, const thresholds &th, const map_request &map,
                  measurement_cache *cache, music_in_hand *in_hand, decoded_music *keep)
{
    // Each music decoded is let go at the end, also when an exception cuts
    // the measuring short (the page's cache asks for music it has not seen).
    struct decoded_songs : std::map<std::string, decoded> {
        ~decoded_songs()
        {
            for (auto &entry : *this)
                if (!entry.second.borrowed)
                    sp_free(entry.second.song);
        }
    } songs;
    std::map<std::string, std::string> notes; // which stems were mixed
    for (unit_result &u : s.units) {
        if (!u.unit.error.empty()) {
            u.measurement.error = u.unit.error;
            continue;
        }
        const std::string key = music_id(u.unit);
        auto it = songs.find(key);
        if (it == songs.end()) {
            music_in_hand *held = in_hand && u.unit.stems.empty() && u.unit.music == in_hand->path
                                      ? in_hand
                                      : nullptr;
            it = songs.emplace(key, decode(u.unit, notes[key], cache, held)).first;
        }
        if (!notes[key].empty())
            u.unit.music_note = notes[key];
        decoded &d = it->second;
        u.measurement.mp3 = d.mp3;
        u.measurement.timeline = d.timeline;
        if (d.failure != decode_failure::none)
            // The file is named once: the song given may be the music file itself.
            u.measurement.error = failure_text(d) + (u.unit.music == s.path ? "" : " (" + u.unit.music + ")");
        else
            measure_unit(d, u, th, map, cache);
    }
    if (keep)
        for (auto &entry : songs)
            if (entry.second.song && !entry.second.borrowed &&
                entry.second.failure == decode_failure::none) {
                (*keep)[entry.first] = song_ptr(entry.second.song);
                entry.second.song = nullptr;
            }
}
