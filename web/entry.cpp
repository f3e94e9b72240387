// The browser page's door to the program: the files the user gave (bytes
// with their relative paths) go into the in-memory file layer, and each song
// is measured, judged and reported by the program's own code, exactly as
// `syncprobe --dry-run --json` does; "fix" then writes the #OFFSETs as
// `--apply --no-backup` does, into memory, and hands back the changed
// simfiles. Every call returns JSON text (valid until the next call), made
// once from the records. For checking by ear, a timing's music is decoded
// again and handed over as samples, with the ticks of its beats at any
// #OFFSET, and an #OFFSET set by ear takes the place of the suggested one
// in what "fix" writes. A music file given alone (no chart among the
// files) has its tempo and first beat found, as `syncprobe song.ogg` does,
// and "fix" hands back the new simfile `--new-chart` writes for it.
//
// The page may measure a pack in several workers, each with this module:
// each is given every file (read only when a song needs it), plans the same
// songs, and measures those the page hands it; one then sums up the run
// from what each song adds to it (its tally). A song is listened to and set
// by ear in the module that measured it, which reads its files again.
//
// A pack's maps are drawn only when the page opens them: measuring a song
// hands its maps' rasters to the worker, which keeps them (compressed) and
// hands one back to be drawn when its row's map is opened; a single song's
// map, shown at once, is drawn at once.
#include <emscripten.h>

#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apply.h"
#include "cache/cache.h"
#include "cache/page_store.h"
#include "files/files.h"
#include "inputs.h"
#include "files/memory_files.h"
#include "options.h"
#include "probe.h"
#include "reports/report.h"
#include "formats/chart.h"
#include "labelled_map.h"
#include "listen/ticks.h"
#include "listen/write_listening.h"
#include "maps.h"
#include "reports/map_labels_from.h"
#include "reports/tempo_report.h"
#include "stems.h"
#include "tempo/probe_tempo.h"
#include "text/paths.h"
#include "text/text.h"

using nlohmann::json;

namespace {

struct measured_song {
    song_result before_apply; // measured and judged
    chart_file file;          // as read, for applying
    bool has_file = false;
    std::string new_chart;    // a music file alone: the simfile started from its tempo, "" for none
    std::vector<bool> map_later; // by timing: its map is drawn when it is opened (web_map)
};

struct session {
    options opt;
    std::vector<work_item> items;
    offset_columns columns; // the table's offset columns, in the words of the plan's charts
    bool single = false; // one song: shown in full, as the program shows one simfile
    std::vector<measured_song> kept;
    std::vector<song_result> results;           // as the dry run reports them
    std::map<std::string, std::string> originals; // simfiles "fix" rewrote, as they were
    bool fixed = false;
    json fix_report;
    std::map<std::pair<size_t, size_t>, double> by_ear; // (song, timing): #OFFSET set by ear
    // The timing open for listening, and its music decoded.
    size_t listen_song = 0, listen_unit = 0;
    std::string listen_music;
    song_ptr decoded;
    // With the page's cache on: what the worker handed over for the song
    // being measured, and what it measured afresh (page_store.h).
    std::unique_ptr<measurement_cache> cache;
    std::vector<page_music> taken; // the last web_cache_taken's
    // The rasters of the maps of the song measured last, by timing, for the
    // worker to take (web_map_raster); "" where the timing has none.
    std::vector<std::string> rasters;
    std::string map_png; // the map web_map drew last
};

session &state()
{
    static session s;
    return s;
}

std::string answer;

const char *reply(const json &j)
{
    answer = j.dump(-1, ' ', false, json::error_handler_t::replace);
    return answer.c_str();
}

const char *fail(const std::string &why) { return reply({{"error", why}}); }

// The page's files, read when the measuring needs them (worker.js's
// fileSize and readFile), straight into the module's memory.
EM_JS(double, page_file_size, (const char *path), {
    return Module.fileSize(UTF8ToString(path));
});
EM_JS(int, page_file_read, (const char *path, char *into, double size), {
    return Module.readFile(UTF8ToString(path), into, size) ? 1 : 0;
});

bool read_page_file(const std::string &path, std::string &bytes)
{
    double size = page_file_size(path.c_str());
    if (!(size >= 0))
        return false;
    bytes.resize(static_cast<size_t>(size));
    return page_file_read(path.c_str(), &bytes[0], size) != 0;
}

// A song's tally as JSON, to be summed up by another module, and back.
json tally_json(const song_tally &t)
{
    json timings = json::array();
    for (const timing_tally &k : t.timings)
        timings.push_back({{"target", {{"kind", static_cast<int>(k.target.kind)},
                                       {"ms", k.target.ms},
                                       {"source", static_cast<int>(k.target.source)},
                                       {"where", k.target.where}}},
                           {"measured", k.measured},
                           {"shift_ms", k.shift_ms},
                           {"library_shift_ms", k.library_shift_ms},
                           {"name", k.name},
                           {"needs_change", k.needs_change},
                           {"state", static_cast<int>(k.state)}});
    return {{"path", t.path},
            {"unreadable", t.unreadable},
            {"with_findings", t.with_findings},
            {"unchanged", t.unchanged},
            {"timings", timings}};
}

song_tally tally_of(const json &j)
{
    song_tally t;
    t.path = j.at("path").get<std::string>();
    t.unreadable = j.at("unreadable").get<bool>();
    t.with_findings = j.at("with_findings").get<bool>();
    t.unchanged = j.at("unchanged").get<bool>();
    for (const json &e : j.at("timings")) {
        timing_tally k;
        const json &target = e.at("target");
        k.target.kind = static_cast<target_kind>(target.at("kind").get<int>());
        k.target.ms = target.at("ms").get<double>();
        k.target.source = static_cast<bias_source>(target.at("source").get<int>());
        k.target.where = target.at("where").get<std::string>();
        k.measured = e.at("measured").get<bool>();
        k.shift_ms = e.at("shift_ms").get<double>();
        k.library_shift_ms = e.at("library_shift_ms").get<double>();
        k.name = e.at("name").get<std::string>();
        k.needs_change = e.at("needs_change").get<bool>();
        k.state = static_cast<apply_state>(e.at("state").get<int>());
        t.timings.push_back(k);
    }
    return t;
}

// The lines the text report gives the tempo found, without their indent.
json tempo_lines(const song_result &s)
{
    std::ostringstream text;
    print_tempo(text, s.tempo, s.simfile && !s.units.empty() ? &s.units[0].unit.t : nullptr);
    json lines = json::array();
    std::istringstream in(text.str());
    for (std::string line; std::getline(in, line);)
        lines.push_back(trim(line));
    return lines;
}

// The program's JSON for these songs, with what the terminal report shows
// beside the numbers: the tempo found in its lines, each timing's
// plain-words advice and the name its game gives the offset, and its map.
json songs_json(const std::vector<song_result> &songs, const session &st, bool maps)
{
    summary sum = summarise(songs, st.opt.th);
    sum.dry_run = true;
    json doc = report_json(songs, st.opt.th, sum, true);
    for (size_t i = 0; i < songs.size(); ++i) {
        if (songs[i].tempo_asked && songs[i].error.empty())
            doc["songs"][i]["tempo_lines"] = tempo_lines(songs[i]);
        json &timings = doc["songs"][i]["timings"];
        for (size_t k = 0; k < songs[i].units.size(); ++k) {
            const unit_result &u = songs[i].units[k];
            timings[k]["advice"] = u.measurement.measured ? advice(u, st.opt.th) : "";
            timings[k]["offset_name"] = offset_name(u.unit);
            timings[k]["offset_unit"] = offset_unit(u.unit.format);
            if (maps && !u.map.png.empty())
                timings[k]["map_png"] = base64(u.map.png);
        }
    }
    return doc;
}

// Lets go of the rasters a timing's map is drawn from.
void forget_rasters(unit_result &u)
{
    u.measurement.map_raster.clear();
    u.measurement.map_raster.shrink_to_fit();
    u.measurement.map_bmp.clear();
    u.measurement.map_bmp.shrink_to_fit();
}

// Marks the timings of song `k` whose map is drawn when it is opened
// ("map_later"), in its JSON `doc`.
void mark_maps_later(json &doc, const measured_song &k)
{
    json &timings = doc["songs"][0]["timings"];
    for (size_t n = 0; n < k.map_later.size() && n < timings.size(); ++n)
        if (k.map_later[n])
            timings[n]["map_later"] = true;
}

void restore_originals(session &st)
{
    for (const auto &f : st.originals)
        memory_put(f.first, f.second);
    st.originals.clear();
    st.fixed = false;
    st.fix_report = json();
}

// Forgets the simfiles started from a music file's tempo: they are no
// files of the user's, and the next plan must not take them for charts.
void forget_new_charts(session &st)
{
    for (const measured_song &k : st.kept)
        if (!k.new_chart.empty())
            memory_remove(k.new_chart);
}

// Where the simfile started from a music file's tempo goes: beside it, named
// after it.
std::string new_chart_path(const std::string &music)
{
    return utf8_of(fs_path(music).replace_extension(".sm"));
}

void remember_original(const std::string &path)
{
    session &st = state();
    if (!st.originals.count(path))
        if (const std::string *now = memory_get(path))
            st.originals[path] = *now;
}

// The song as measured and judged, with each #OFFSET set by ear in place
// of its timing's strongest choice: the listener has heard where the beats
// go, so the measurement's doubt no longer holds it back. Deciding and
// writing then go as for any suggestion (a change within the tolerance is
// no change).
song_result with_ear_offsets(const session &st, size_t i)
{
    song_result s = st.kept[i].before_apply;
    for (size_t k = 0; k < s.units.size(); ++k) {
        auto ear = st.by_ear.find({i, k});
        unit_result &u = s.units[k];
        if (ear == st.by_ear.end() || !u.measurement.measured || u.judgement.choices.empty())
            continue;
        choice_result &c = u.judgement.choices[0];
        c.offset = ear->second;
        c.offset_text = offset_text_for(u.unit, ear->second);
        c.shift_ms = (u.unit.t.offset - ear->second) * 1000;
        u.judgement.doubt = doubt_about_result();
    }
    return s;
}

template <class F> const char *guarded(F f)
{
    try {
        return f();
    } catch (const std::exception &e) {
        return fail(std::string("unexpected failure: ") + e.what());
    }
}

} // namespace

extern "C" {

// Forgets every file and result.
void web_reset()
{
    memory_clear();
    state() = session();
    page_cache_clear();
}

// Hands over one file (the bytes are copied).
void web_add_file(const char *path, const char *data, int size)
{
    memory_put(path, std::string(data, data + (size > 0 ? size : 0)));
}

// Names one of the page's files, of `size` bytes, read only when needed.
void web_add_page_file(const char *path, double size)
{
    memory_set_reader(read_page_file);
    memory_put_unread(path, size > 0 ? static_cast<unsigned long long>(size) : 0);
}

// Lets go of the page's files read so far (read again when needed).
void web_release_files() { memory_release_read(); }

// Chooses the songs among the files given, as the program does with the
// folders and simfiles on its command line (music beside them is found
// through #MUSIC), with the sync target `bias` ("" lets a Pack.ini decide).
// Among files that hold no chart, each music file is a song whose tempo is
// found, as a music file given without --bpm.
// {"items": [paths], "single": bool, "columns": {"now", "suggested",
// "with_unit"}} (the table's offset columns, as the program heads them for
// these charts) or {"error": text}.
const char *web_plan(const char *bias)
{
    return guarded([&] {
        session &st = state();
        restore_originals(st);
        forget_new_charts(st);
        st.opt = options();
        st.by_ear.clear();
        st.decoded.reset();
        st.listen_music.clear();
        st.items.clear();
        st.kept.clear();
        st.results.clear();
        std::string error;
        if (*bias && !parse_bias(bias, st.opt.bias, error))
            return fail(error);
        st.opt.apply = true;
        st.opt.how.dry_run = true;
        st.opt.how.backup = false;
        st.opt.music_tempo = true;
        std::set<std::string> tops;
        std::vector<std::string> music;
        bool any_chart = false;
        for (const std::string &p : memory_paths()) {
            size_t slash = p.find('/');
            // Once a chart is found, the others are the plan's to find.
            bool chart = !is_music_name(p) && (slash == std::string::npos || !any_chart) &&
                         is_chart_on_disk(p); // an UltraStar .txt by what it holds
            any_chart = any_chart || chart;
            if (slash != std::string::npos)
                tops.insert(p.substr(0, slash));
            else if (chart)
                tops.insert(p);
            if (is_music_name(p))
                music.push_back(p);
        }
        if (!any_chart && !music.empty()) {
            st.opt.paths = music;
            st.opt.apply = false; // no chart to write: "fix" hands back the new simfiles
        } else if (tops.empty()) {
            return fail("no " + chart_extensions_words() + " file among the files given, and no "
                        "music file (.ogg, .mp3 or .wav) to find the tempo of");
        } else {
            st.opt.paths.assign(tops.begin(), tops.end());
        }
        if (!expand_inputs(st.opt, st.items, st.single, error))
            return fail(error);
        // A song folder dropped on the page is one song, not a pack.
        st.single = st.items.size() == 1;
        st.columns = offset_columns_for(chart_formats_of(st.items));
        st.kept.resize(st.items.size());
        st.results.resize(st.items.size());
        json items = json::array();
        for (const work_item &in : st.items)
            items.push_back(in.path);
        json columns = {{"now", st.columns.now},
                        {"suggested", st.columns.suggested},
                        {"with_unit", st.columns.with_unit}};
        return reply({{"items", items}, {"single", st.single}, {"columns", columns}});
    });
}

// Measures song `i` of the plan: the program's JSON for it (the "songs"
// list has the one song), each timing with its advice and, for a single
// song, its map ("map_png", base64), the program's text for it ("text"),
// and what it adds to the run's summary ("tally", for web_report). A pack's
// timing with a map says "map_later": the size of its raster is then in
// "rasters" (by timing, 0 for none), its bytes from web_map_raster, until
// the next song is measured; web_map draws the map from them.
const char *web_measure(int i)
{
    return guarded([&] {
        session &st = state();
        st.rasters.clear();
        if (i < 0 || static_cast<size_t>(i) >= st.items.size())
            return fail("no such song");
        const work_item &in = st.items[static_cast<size_t>(i)];
        song_result &s = st.results[static_cast<size_t>(i)];
        measured_song &k = st.kept[static_cast<size_t>(i)];
        if (!in.error.empty()) {
            s.path = in.path;
            s.error = in.error;
        } else {
            probe_options o;
            o.th = st.opt.th;
            o.bias = st.opt.bias;
            o.apply = st.opt.apply;
            o.how = st.opt.how;
            o.map.keep = true; // the labelled map, as the report page shows it
            // A pack's maps are drawn when they are opened; one song's, shown
            // at once, now.
            o.map.later = !st.single;
            o.cache = st.cache.get();
            try {
                if (in.tempo) {
                    // As `syncprobe song.ogg --new-chart song.sm`: the
                    // simfile is kept in memory for "fix" to hand back.
                    std::string chart = new_chart_path(in.path);
                    s = probe_tempo(in.path, o, chart);
                    k.new_chart = s.new_chart.written ? chart : "";
                    k.has_file = false;
                } else {
                    chart_file file;
                    k.before_apply = measure_simfile(in.path, o, file);
                    k.file = std::move(file);
                    k.has_file = k.before_apply.error.empty();
                    s = k.before_apply;
                    for (unit_result &u : k.before_apply.units) { // "fix" needs no maps
                        u.map.png.clear();
                        forget_rasters(u);
                    }
                    if (k.has_file)
                        apply_song(s, k.file, o.th, o.how);
                }
            } catch (const music_unknown &unknown) {
                // The worker looks this music up in the browser's cache
                // and measures the song again.
                return reply({{"need", {{"hash", unknown.key.hash}, {"size", unknown.key.size}}}});
            } catch (const std::exception &e) {
                s = song_result();
                s.path = in.path;
                s.error = std::string("unexpected failure: ") + e.what();
                k.has_file = false;
                if (!k.new_chart.empty())
                    memory_remove(k.new_chart);
                k.new_chart.clear();
            }
        }
        // The rasters of the maps drawn later go to the worker, which keeps
        // them; what stays here is what draws their labels.
        st.rasters.assign(s.units.size(), std::string());
        k.map_later.assign(s.units.size(), false);
        for (size_t n = 0; n < s.units.size(); ++n) {
            measurement_result &m = s.units[n].measurement;
            std::string &raster = m.map_raster.empty() ? m.map_bmp : m.map_raster;
            k.map_later[n] = !raster.empty();
            st.rasters[n] = std::move(raster);
            forget_rasters(s.units[n]);
        }
        json doc = songs_json({s}, st, true);
        mark_maps_later(doc, k);
        std::ostringstream text;
        if (st.single) {
            print_song(text, s, st.opt.th);
        } else {
            print_table_rows(text, s, st.opt.th, table_name_width(st.items), st.columns);
        }
        doc["text"] = text.str();
        doc["tally"] = tally_json(tally_song(s, st.opt.th));
        for (unit_result &u : s.units)
            u.map.png.clear(); // shown once
        json rasters = json::array();
        for (const std::string &r : st.rasters)
            rasters.push_back(r.size());
        doc["rasters"] = rasters;
        return reply(doc);
    });
}

// The bytes of the raster of timing `k` of the song measured last (as many
// as web_measure's "rasters" said), null for none.
const char *web_map_raster(int k)
{
    const session &st = state();
    if (k < 0 || static_cast<size_t>(k) >= st.rasters.size() || st.rasters[static_cast<size_t>(k)].empty())
        return nullptr;
    return st.rasters[static_cast<size_t>(k)].data();
}

// Draws the map of timing `k` of song `i` (one of "map_later") from the
// `size` bytes of its raster at `raster` (web_map_raster's, kept by the
// worker), as the program draws it: {"bytes": the PNG's size}, its bytes
// then from web_map_png until the next map, or {"error": why not}.
const char *web_map(int i, int k, const char *raster, int size)
{
    return guarded([&] {
        session &st = state();
        st.map_png.clear();
        if (i < 0 || static_cast<size_t>(i) >= st.kept.size() || k < 0)
            return fail("no such song");
        const measured_song &kept = st.kept[static_cast<size_t>(i)];
        const song_result &s = st.results[static_cast<size_t>(i)];
        if (static_cast<size_t>(k) >= kept.map_later.size() || !kept.map_later[static_cast<size_t>(k)] ||
            static_cast<size_t>(k) >= s.units.size())
            return fail("no such map");
        std::string why;
        if (!draw_map(s, s.units[static_cast<size_t>(k)], std::string(raster, raster + (size > 0 ? size : 0)),
                      st.map_png, why))
            return fail(why);
        return reply({{"bytes", st.map_png.size()}});
    });
}

// The PNG web_map drew last.
const char *web_map_png() { return state().map_png.data(); }

// Song `i` of the plan as one that could not be measured, for `why`: the
// same answer as web_measure's for it (the worker that measured it stopped
// on it, and this is another).
const char *web_failed(int i, const char *why)
{
    return guarded([&] {
        session &st = state();
        if (i < 0 || static_cast<size_t>(i) >= st.items.size())
            return fail("no such song");
        song_result &s = st.results[static_cast<size_t>(i)];
        s = song_result();
        s.path = st.items[static_cast<size_t>(i)].path;
        s.error = why;
        st.kept[static_cast<size_t>(i)] = measured_song();
        json doc = songs_json({s}, st, false);
        std::ostringstream text;
        if (st.single)
            print_song(text, s, st.opt.th);
        else
            print_table_rows(text, s, st.opt.th, table_name_width(st.items), st.columns);
        doc["text"] = text.str();
        doc["tally"] = tally_json(tally_song(s, st.opt.th));
        return reply(doc);
    });
}

// Whether the songs measured from now on use the page's cache of
// measurements (what the worker hands over with web_cache_music and
// web_cache_record), and keep what they measure afresh for it.
void web_cache(int on)
{
    session &st = state();
    page_cache_clear();
    st.taken.clear();
    st.cache = on ? measurement_cache::open("", "", nullptr) : nullptr;
}

// The browser holds the music `hash` of `size` bytes, `duration` s long
// when known (NaN: not known), with the measurements web_cache_record
// hands over next.
void web_cache_music(const char *hash, double size, double duration)
{
    page_cache_know({hash, static_cast<unsigned long long>(size)}, duration);
}

// One measurement the browser holds for the music `hash` of `size` bytes:
// its record key and its bytes (copied).
void web_cache_record(const char *hash, double size, const char *key, const char *data, int length)
{
    page_cache_know_record({hash, static_cast<unsigned long long>(size)}, key,
                           std::string(data, data + (length > 0 ? length : 0)));
}

// What was measured afresh since the last call, for the browser to keep:
// [{"hash", "size", "duration" (null: not known), "records": [{"key",
// "bytes"}]}], each record's bytes then from web_cache_taken_data. What was
// handed over is forgotten: each song's music is looked up afresh.
const char *web_cache_taken()
{
    return guarded([&] {
        session &st = state();
        st.taken = page_cache_take();
        page_cache_clear();
        json list = json::array();
        for (const page_music &m : st.taken) {
            json records = json::array();
            for (const auto &r : m.records)
                records.push_back({{"key", r.first}, {"bytes", r.second.size()}});
            list.push_back({{"hash", m.key.hash},
                            {"size", m.key.size},
                            {"duration", std::isnan(m.duration) ? json(nullptr) : json(m.duration)},
                            {"records", records}});
        }
        return reply(list);
    });
}

// The bytes of record `r` of music `m` of the last web_cache_taken.
const char *web_cache_taken_data(int m, int r)
{
    const session &st = state();
    if (m < 0 || static_cast<size_t>(m) >= st.taken.size() || r < 0 ||
        static_cast<size_t>(r) >= st.taken[static_cast<size_t>(m)].records.size())
        return nullptr;
    return st.taken[static_cast<size_t>(m)].records[static_cast<size_t>(r)].second.data();
}

// The run's summary as the program prints it ("text", with the table's
// header in "table_header"), and its "legend", from the tallies of every
// song of the plan in its order (a JSON list of web_measure's "tally",
// wherever each song was measured).
const char *web_report(const char *tallies)
{
    return guarded([&] {
        session &st = state();
        json list = json::parse(tallies, nullptr, false);
        if (!list.is_array() || list.size() != st.items.size())
            return fail("the songs' tallies do not match the plan");
        std::vector<song_tally> songs;
        for (const json &t : list)
            songs.push_back(tally_of(t));
        summary sum = summarise(songs, st.opt.th);
        sum.dry_run = true;
        std::ostringstream text, header, legend;
        print_summary(text, sum, st.opt.th, true);
        print_table_header(header, table_name_width(st.items), st.columns);
        print_legend(legend, !st.single, true, false);
        json doc;
        doc["summary"] = summary_json(sum, true);
        doc["text"] = text.str();
        doc["table_header"] = header.str();
        doc["legend"] = legend.str();
        return reply(doc);
    });
}

// Writes every #OFFSET the dry run would write, as --apply --no-backup
// does, into the files in memory. {"files": [changed paths], "notes": [...]}:
// each file's bytes then come from web_file_size and web_file_data.
const char *web_fix()
{
    return guarded([&] {
        session &st = state();
        if (st.fixed)
            return reply(st.fix_report);
        apply_options how = st.opt.how;
        how.dry_run = false;
        set_replace_hook(remember_original);
        json notes = json::array();
        for (size_t i = 0; i < st.kept.size(); ++i) {
            measured_song &k = st.kept[i];
            if (!k.has_file)
                continue;
            song_result s = with_ear_offsets(st, i);
            apply_song(s, k.file, st.opt.th, how);
            for (const unit_result &u : s.units)
                if (u.decision.state == apply_state::applied || u.decision.state == apply_state::refused)
                    notes.push_back({{"path", s.path},
                                     {"label", u.unit.label},
                                     {"state", u.decision.state == apply_state::applied ? "applied"
                                                                               : "refused"},
                                     {"note", decision_note(u.decision)}});
        }
        set_replace_hook(nullptr);
        std::set<std::string> written;
        for (const auto &f : st.originals)
            written.insert(f.first);
        for (const measured_song &k : st.kept)
            if (!k.new_chart.empty())
                written.insert(k.new_chart);
        json files = json::array();
        for (const std::string &f : written)
            files.push_back(f);
        st.fixed = true;
        st.fix_report = {{"files", files}, {"notes", notes}};
        return reply(st.fix_report);
    });
}

// A file's size and bytes as they are now (-1 / null when there is none).
int web_file_size(const char *path)
{
    const std::string *f = memory_get(path);
    return f ? static_cast<int>(f->size()) : -1;
}

const char *web_file_data(const char *path)
{
    const std::string *f = memory_get(path);
    return f ? f->data() : nullptr;
}

// Opens timing `k` of song `i` for listening: its music decoded as it was
// measured (kept until another is opened; its samples, mono at the song's
// rate, from web_listen_samples), how the ticks sound and how loud they and
// the music are mixed, as --listen mixes them, the #OFFSETs to follow, and
// where its map's raster sits in the map's picture (for a click on the map
// to name a moment of the song). {"error": text} when it cannot be played.
const char *web_listen(int i, int k)
{
    return guarded([&] {
        session &st = state();
        if (i < 0 || static_cast<size_t>(i) >= st.kept.size() || k < 0)
            return fail("no such song");
        const song_result &s = st.results[static_cast<size_t>(i)];
        if (!s.error.empty())
            return fail(s.error);
        if (static_cast<size_t>(k) >= s.units.size())
            return fail("no such timing");
        const unit_result &u = s.units[static_cast<size_t>(k)];
        if (!u.unit.error.empty())
            return fail(u.unit.error);
        if (!st.decoded || st.listen_music != music_id(u.unit)) {
            st.decoded.reset();
            st.listen_music.clear();
            std::string error;
            song_ptr song = decode_music(u.unit, error);
            if (!song)
                return fail(error);
            st.decoded = std::move(song);
            st.listen_music = music_id(u.unit);
        }
        st.listen_song = static_cast<size_t>(i);
        st.listen_unit = static_cast<size_t>(k);
        int count = 0;
        const float *music = sp_samples(st.decoded.get(), &count);
        int rate = sp_rate(st.decoded.get());
        tick_levels levels = levels_for(music, count);
        json accent = json::array(), beat = json::array();
        for (int64_t n = 0; n < tick_length(rate); ++n) {
            accent.push_back(tick_sample(true, n, rate));
            beat.push_back(tick_sample(false, n, rate));
        }
        json doc = {{"rate", rate},
                    {"samples", count},
                    {"music_gain", levels.music_gain},
                    {"accent_peak", levels.accent_peak},
                    {"beat_peak", levels.beat_peak},
                    {"tick_accent", accent},
                    {"tick_beat", beat},
                    {"mp3", u.measurement.mp3},
                    {"offset_name", offset_name(u.unit)},
                    // an #OFFSET set by ear is written by "fix" (a music file
                    // alone has no chart: its new simfile keeps the one found)
                    {"writes", !st.items[static_cast<size_t>(i)].tempo},
                    {"chart_offset", u.unit.t.offset},
                    {"chart_offset_text", u.unit.offset_text},
                    {"suggested", nullptr}};
        if (u.measurement.measured && !u.judgement.choices.empty())
            doc["suggested"] = {{"offset", u.judgement.choices[0].offset},
                                {"offset_text", u.judgement.choices[0].offset_text}};
        auto ear = st.by_ear.find({static_cast<size_t>(i), static_cast<size_t>(k)});
        doc["by_ear"] = ear == st.by_ear.end() ? json(nullptr) : json(ear->second);
        if (u.measurement.measured) { // a measured timing is drawn on a map
            map_labels labels = map_labels_from(s, u);
            probe_options o;
            map_frame frame =
                labelled_map_frame(o.map.labelled_width, o.map.labelled_height, labels);
            doc["map"] = {{"picture_width", frame.width},
                          {"raster_x", frame.raster_x},
                          {"raster_width", o.map.labelled_width},
                          {"seconds", labels.duration_s}};
        }
        return reply(doc);
    });
}

// The samples of the music open for listening (as many as web_listen said).
const float *web_listen_samples()
{
    session &st = state();
    int count = 0;
    return st.decoded ? sp_samples(st.decoded.get(), &count) : nullptr;
}

// The ticks of timing `k` of song `i`, open for listening, when its #OFFSET
// is `offset`: the sample each starts on ("at") and whether it starts a
// measure ("accent", 1 or 0), the beats --listen ticks.
const char *web_listen_ticks(int i, int k, double offset)
{
    return guarded([&] {
        session &st = state();
        if (!st.decoded || i < 0 || k < 0 || static_cast<size_t>(i) != st.listen_song ||
            static_cast<size_t>(k) != st.listen_unit)
            return fail("that timing is not open for listening");
        if (!std::isfinite(offset) || std::fabs(offset) > MAX_OFFSET_SECONDS)
            return fail("no such #OFFSET");
        const unit_result &u = st.results[st.listen_song].units[st.listen_unit];
        int count = 0;
        sp_samples(st.decoded.get(), &count);
        json at = json::array(), accent = json::array();
        for (const tick &t : listening_ticks(u, offset, sp_rate(st.decoded.get()), count)) {
            at.push_back(t.sample);
            accent.push_back(t.accent ? 1 : 0);
        }
        return reply({{"at", at}, {"accent", accent}});
    });
}

// Sets the #OFFSET of timing `k` of song `i` by ear (NaN: back to the
// measurement's suggestion) and decides the song again with it: the song's
// JSON as web_measure gives it, without its map and text, each timing with
// the value set by ear ("by_ear": {"offset", "offset_text"}) beside the
// measurement's choices, which stay as measured, and what the song now adds
// to the run's summary ("tally", for web_report); "fix" then writes it.
const char *web_set_by_ear(int i, int k, double offset)
{
    return guarded([&] {
        session &st = state();
        if (i < 0 || static_cast<size_t>(i) >= st.kept.size() || k < 0)
            return fail("no such song");
        size_t song = static_cast<size_t>(i), unit = static_cast<size_t>(k);
        measured_song &kept = st.kept[song];
        if (!kept.has_file || unit >= kept.before_apply.units.size())
            return fail("no such timing");
        const unit_result &measured = kept.before_apply.units[unit];
        if (!measured.measurement.measured || measured.judgement.choices.empty())
            return fail("not measured: Fix writes only measured timings");
        if (std::isnan(offset))
            st.by_ear.erase({song, unit});
        else if (!std::isfinite(offset) || std::fabs(offset) > MAX_OFFSET_SECONDS)
            return fail("no such #OFFSET");
        else
            st.by_ear[{song, unit}] = offset;
        restore_originals(st); // what "fix" wrote is out of date
        song_result decided = with_ear_offsets(st, song);
        apply_song(decided, kept.file, st.opt.th, st.opt.how);
        song_result &shown = st.results[song];
        for (size_t n = 0; n < shown.units.size() && n < decided.units.size(); ++n) {
            shown.units[n].decision = decided.units[n].decision;
            shown.units[n].twin_note = decided.units[n].twin_note;
        }
        json doc = songs_json({shown}, st, false);
        mark_maps_later(doc, kept);
        json &timings = doc["songs"][0]["timings"];
        for (size_t n = 0; n < shown.units.size(); ++n) {
            auto ear = st.by_ear.find({song, n});
            if (ear != st.by_ear.end())
                timings[n]["by_ear"] = {{"offset", ear->second},
                                        {"offset_text", offset_text_for(shown.units[n].unit, ear->second)}};
        }
        doc["tally"] = tally_json(tally_song(shown, st.opt.th));
        return reply(doc);
    });
}

} // extern "C"
