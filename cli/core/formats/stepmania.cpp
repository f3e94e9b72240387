#include "formats/stepmania.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "text/number.h"
#include "text/text.h"

namespace {

// ---- Tags -------------------------------------------------------------------

// A section of tags: the song header, or one chart of an .ssc file.
struct section {
    size_t first, last; // tag indexes [first, last)
};

// Index of the last tag named `name` inside the section, or -1: the games
// let a later tag replace an earlier one.
int find_tag(const std::vector<msd_tag> &tags, section s, const char *name)
{
    int found = -1;
    for (size_t i = s.first; i < s.last; ++i)
        if (tags[i].name == name)
            found = static_cast<int>(i);
    return found;
}

std::string value_of(const msd_tag &tag)
{
    // A value that itself holds ':' (rare: paths, titles) was split into
    // several params; join them back.
    std::string v;
    for (size_t i = 1; i < tag.params.size(); ++i) {
        if (i > 1)
            v += ':';
        v += tag.params[i].text;
    }
    return v;
}

// The tag `name` of `own`, or of `fallback` when `own` has none; -1: neither.
int find_tag_or(const std::vector<msd_tag> &tags, section own, const section *fallback,
                const char *name)
{
    int i = find_tag(tags, own, name);
    return i < 0 && fallback ? find_tag(tags, *fallback, name) : i;
}

// The trimmed value of the section's tag `name`, "" when it has none.
std::string value_in(const std::vector<msd_tag> &tags, section s, const char *name)
{
    int i = find_tag(tags, s, name);
    return i < 0 ? std::string() : trim(value_of(tags[static_cast<size_t>(i)]));
}

// Skips whitespace and "//" comments from i up to end.
size_t skip_blank(const std::string &b, size_t i, size_t end)
{
    while (i < end) {
        if (is_space(b[i])) {
            ++i;
        } else if (b[i] == '/' && i + 1 < end && b[i + 1] == '/') {
            while (i < end && b[i] != '\n')
                ++i;
        } else {
            break;
        }
    }
    return i;
}

// The characters a number may be written with; read_number decides.
bool is_number_char(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}

// ---- Timing -----------------------------------------------------------------

std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

bool by_beat(const timing_entry &a, const timing_entry &b) { return a.beat < b.beat; }

// Sorted positive BPMs with the seconds each change is reached at, by the
// BPMs alone, so that a time is turned into a beat by a binary search.
class bpm_line {
public:
    explicit bpm_line(const std::vector<timing_entry> &bpms) : bpms_(bpms)
    {
        double sum = 0;
        for (size_t i = 0; i < bpms_.size(); ++i) {
            if (i > 0)
                sum += (bpms_[i].beat - bpms_[i - 1].beat) * 60.0 / bpms_[i - 1].value;
            seconds_.push_back(sum);
        }
    }

    // The beat reached when `seconds` of music have played from `beat`.
    // This is where an old negative BPM or stop, which turns time back, has
    // been caught up with.
    double beat_after(double beat, double seconds) const
    {
        double target = seconds_at(beat) + seconds;
        size_t k = static_cast<size_t>(
            std::upper_bound(seconds_.begin(), seconds_.end(), target) - seconds_.begin());
        k = k == 0 ? 0 : k - 1;
        double end = bpms_[k].beat + (target - seconds_[k]) * bpms_[k].value / 60.0;
        return std::max(end, beat);
    }

private:
    double seconds_at(double beat) const
    {
        size_t k = static_cast<size_t>(
            std::upper_bound(bpms_.begin(), bpms_.end(), beat,
                             [](double b, const timing_entry &e) { return b < e.beat; }) -
            bpms_.begin());
        k = k == 0 ? 0 : k - 1;
        return seconds_[k] + (beat - bpms_[k].beat) * 60.0 / bpms_[k].value;
    }

    const std::vector<timing_entry> &bpms_;
    std::vector<double> seconds_;
};


bool offset_in_range(const timing &t, std::string &error)
{
    if (std::isfinite(t.offset) && std::fabs(t.offset) <= MAX_OFFSET_SECONDS)
        return true;
    error = "#OFFSET: " + num(t.offset) +
            " seconds puts the beats outside any music (more than a day away)";
    return false;
}

void sort_lists(timing &t)
{
    std::stable_sort(t.bpms.begin(), t.bpms.end(), by_beat);
    std::stable_sort(t.stops.begin(), t.stops.end(), by_beat);
    std::stable_sort(t.delays.begin(), t.delays.end(), by_beat);
    std::stable_sort(t.warps.begin(), t.warps.end(), by_beat);
}

// The values no game can play: no BPM, a BPM of 0, a negative delay or warp.
bool playable_values(const timing &t, std::string &error)
{
    if (t.bpms.empty()) {
        error = "#BPMS has no BPM";
        return false;
    }
    for (const timing_entry &e : t.bpms)
        if (e.value == 0) {
            error = "#BPMS has a BPM of 0 at beat " + num(e.beat);
            return false;
        }
    for (const timing_entry &e : t.delays)
        if (e.value < 0) {
            error = "#DELAYS has a negative delay at beat " + num(e.beat);
            return false;
        }
    for (const timing_entry &e : t.warps)
        if (e.value < 0) {
            error = "#WARPS has a negative length at beat " + num(e.beat);
            return false;
        }
    return true;
}

// Negative BPMs: time runs backwards until the next positive BPM, and the
// beats are skipped until the music has caught up again: a warp. Leaves
// the positive BPMs in t.bpms and adds the warps to `warps`.
bool warps_from_negative_bpms(timing &t, std::vector<timing_entry> &warps, std::string &error)
{
    std::vector<timing_entry> raw_positive;
    for (const timing_entry &e : t.bpms)
        if (e.value > 0)
            raw_positive.push_back(e);
    if (raw_positive.empty()) {
        error = "#BPMS ends with a negative BPM";
        return false;
    }
    bpm_line ahead(raw_positive);
    std::vector<timing_entry> positive;
    for (size_t i = 0; i < t.bpms.size(); ++i) {
        if (t.bpms[i].value > 0) {
            positive.push_back(t.bpms[i]);
            continue;
        }
        size_t j = i;
        double deficit = 0;
        while (j < t.bpms.size() && t.bpms[j].value < 0) {
            if (j + 1 == t.bpms.size()) {
                error = "#BPMS ends with a negative BPM";
                return false;
            }
            deficit += (t.bpms[j + 1].beat - t.bpms[j].beat) * 60.0 / -t.bpms[j].value;
            ++j;
        }
        // The BPM that follows holds from the start of the warp on; the warp
        // lasts until the positive BPMs from there on (later negative ones
        // left out) have made up the time that ran backwards.
        positive.push_back({t.bpms[i].beat, t.bpms[j].value});
        double end = ahead.beat_after(t.bpms[j].beat, deficit);
        warps.push_back({t.bpms[i].beat, end - t.bpms[i].beat});
        i = j - 1;
    }
    t.bpms = positive;
    return true;
}

// Negative stops: the music jumps back; the beats until it has caught up
// are skipped. Leaves the positive stops in t.stops.
void warps_from_negative_stops(timing &t, std::vector<timing_entry> &warps)
{
    std::vector<timing_entry> stops;
    bpm_line line(t.bpms);
    for (const timing_entry &e : t.stops) {
        if (e.value < 0) {
            double end = line.beat_after(e.beat, -e.value);
            warps.push_back({e.beat, end - e.beat});
        } else if (e.value > 0) {
            stops.push_back(e);
        }
    }
    t.stops = stops;
}

// ---- Charts and their timing units ------------------------------------------

// A timing unit as read, with the tags it points at; the record keeps
// offsets and places instead.
struct unit_reading {
    timing_unit unit;
    int offset_tag = -1;      // its own #OFFSET tag, -1: none
    int song_offset_tag = -1; // a chart without #OFFSET of its own: the song's it reads
    int chart_tag = -1;       // a chart's #NOTEDATA (.ssc), where an #OFFSET may go
};

// The end of the last measure of a chart's note data, in beats.
double notes_last_beat(const std::string &notes)
{
    auto first = std::find_if(notes.begin(), notes.end(), [](char c) { return !is_space(c); });
    if (first == notes.end())
        return 0;
    size_t measures = static_cast<size_t>(std::count(first, notes.end(), ',')) + 1;
    return 4.0 * static_cast<double>(measures);
}

// The end of the last measure that holds a note, in beats; 0 when none does.
// Every character of a row other than '0' is a note of some kind (taps,
// holds, mines, lifts, fakes).
double notes_end_beat(const std::string &notes)
{
    size_t measure = 0, last = 0;
    bool any = false;
    for (char c : notes) {
        if (c == ',') {
            ++measure;
        } else if (c != '0' && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            last = measure;
            any = true;
        }
    }
    return any ? 4.0 * static_cast<double>(last + 1) : 0.0;
}

const char *const TIMING_TAGS[] = {"OFFSET", "BPMS", "STOPS", "FREEZES", "DELAYS", "WARPS"};

// Reads the #OFFSET of `own`, or of `fallback` (the song header) when `own`
// has none. Sets the unit's error on a missing or broken value.
bool read_offset(const std::vector<msd_tag> &tags, section own, const section *fallback,
                 unit_reading &r)
{
    int off = find_tag_or(tags, own, fallback, "OFFSET");
    if (off < 0) {
        r.unit.error = "#OFFSET is missing";
        return false;
    }
    r.offset_tag = off;
    r.unit.offset_text = trim(value_of(tags[static_cast<size_t>(off)]));
    if (!read_number(r.unit.offset_text, r.unit.t.offset)) {
        r.unit.error = "#OFFSET: cannot read \"" + r.unit.offset_text + "\" as a number of seconds";
        return false;
    }
    return true;
}

// Reads the timing lists: #BPMS from `own` or else `fallback`, the others
// from `own` alone (a chart with timing of its own has none of the song's
// stops, delays or warps).
bool read_lists(const std::vector<msd_tag> &tags, section own, const section *fallback,
                timing_unit &unit)
{
    int bpms = find_tag_or(tags, own, fallback, "BPMS");
    if (bpms < 0) {
        unit.error = "#BPMS is missing";
        return false;
    }
    int stops = find_tag(tags, own, "STOPS");
    int freezes = find_tag(tags, own, "FREEZES");
    if (freezes > stops)
        stops = freezes; // the old name of #STOPS; the later one wins
    const std::pair<int, std::vector<timing_entry> *> lists[] = {
        {bpms, &unit.t.bpms},
        {stops, &unit.t.stops},
        {find_tag(tags, own, "DELAYS"), &unit.t.delays},
        {find_tag(tags, own, "WARPS"), &unit.t.warps},
    };
    for (const auto &l : lists) {
        if (l.first < 0)
            continue;
        const msd_tag &tag = tags[static_cast<size_t>(l.first)];
        std::string error;
        if (!parse_timing_list(value_of(tag), *l.second, error)) {
            unit.error = "#" + tag.name + ": " + error;
            return false;
        }
    }
    return true;
}

// Fills the timing of a unit from the tags of `own` with `fallback` (the
// song header) for #OFFSET and #BPMS when `own` lacks them. Sets the unit's
// error on the first broken or missing value.
void read_timing(const std::vector<msd_tag> &tags, section own, const section *fallback,
                 unit_reading &r)
{
    if (!read_offset(tags, own, fallback, r) || !read_lists(tags, own, fallback, r.unit))
        return;
    std::string error;
    if (!normalise_timing(r.unit.t, error))
        r.unit.error = error;
}

// A chart's name and where its notes end.
struct chart_notes {
    std::string name;
    double last_beat = 0;
    double notes_end_beat = 0;
};

// An .ssc chart: its tags from #NOTEDATA to the next.
chart_notes ssc_chart(const std::vector<msd_tag> &tags, section s)
{
    chart_notes c;
    c.name = value_in(tags, s, "STEPSTYPE");
    std::string diff = value_in(tags, s, "DIFFICULTY");
    if (!diff.empty())
        c.name += (c.name.empty() ? "" : " ") + diff;
    std::string desc = value_in(tags, s, "DESCRIPTION");
    if (desc.empty())
        desc = value_in(tags, s, "CHARTNAME");
    if (!desc.empty() && upper(diff) == "EDIT")
        c.name += " (" + desc + ")";
    if (c.name.empty())
        c.name = "chart";
    int notes = find_tag(tags, s, "NOTES");
    if (notes < 0)
        notes = find_tag(tags, s, "NOTES2");
    if (notes >= 0) {
        // The notes are most of a file: read where they are when they are
        // one value, as they are but for a ':' among them.
        const msd_tag &t = tags[static_cast<size_t>(notes)];
        std::string joined = t.params.size() == 2 ? std::string() : value_of(t);
        const std::string &text = t.params.size() == 2 ? t.params[1].text : joined;
        c.last_beat = notes_last_beat(text);
        c.notes_end_beat = notes_end_beat(text);
    }
    return c;
}

// An .sm chart: one #NOTES tag, "#NOTES:type:author:difficulty:meter:radar:notes;".
chart_notes sm_chart(const msd_tag &t)
{
    auto p = [&](size_t k) { return k < t.params.size() ? trim(t.params[k].text) : ""; };
    chart_notes c;
    c.name = p(1);
    if (!p(3).empty())
        c.name += (c.name.empty() ? "" : " ") + p(3);
    if (c.name.empty())
        c.name = "chart";
    if (t.params.size() > 6) {
        c.last_beat = notes_last_beat(t.params.back().text);
        c.notes_end_beat = notes_end_beat(t.params.back().text);
    }
    return c;
}

void set_music(const std::vector<msd_tag> &tags, int music_tag, timing_unit &unit)
{
    if (!unit.error.empty())
        return;
    std::string name = music_tag < 0 ? "" : trim(value_of(tags[static_cast<size_t>(music_tag)]));
    // The games then play the one audio file of the song's folder; finding
    // it is for the loader.
    if (name.empty())
        unit.music_unnamed = music_tag < 0 ? "#MUSIC is missing" : "#MUSIC is empty";
    unit.music_name = name;
}

// The song header and the charts: in .ssc files each #NOTEDATA starts a
// chart whose tags run to the next one; in .sm files a chart is one #NOTES
// tag.
void split_sections(const std::vector<msd_tag> &tags, bool ssc, section &header,
                    std::vector<section> &charts)
{
    header = {0, tags.size()};
    for (size_t i = 0; i < tags.size(); ++i) {
        if (ssc && tags[i].name == "NOTEDATA") {
            if (charts.empty())
                header.last = i;
            else
                charts.back().last = i;
            charts.push_back({i, tags.size()});
        } else if (!ssc && tags[i].name == "NOTES") {
            charts.push_back({i, i + 1});
        }
    }
}

// A chart of an .ssc with timing or music of its own: a unit of its own.
// `own` tells whether it has timing tags; `music` is the #MUSIC tag it plays.
unit_reading split_unit(const std::vector<msd_tag> &tags, section s, const section &header,
                        const unit_reading &song, const chart_notes &c, bool own, int music)
{
    unit_reading r;
    r.unit.label = c.name;
    r.unit.charts.push_back(c.name);
    r.unit.last_beat = c.last_beat;
    r.unit.notes_end_beat = c.notes_end_beat;
    r.chart_tag = static_cast<int>(s.first);
    if (own) {
        read_timing(tags, s, &header, r);
        // A chart that takes #OFFSET from the song has none of its own to
        // rewrite: changing the song's moves the other charts too, even one
        // whose timing cannot be read.
        if (find_tag(tags, s, "OFFSET") < 0) {
            r.offset_tag = -1;
            r.song_offset_tag = song.offset_tag;
        }
    } else {
        r.unit.t = song.unit.t;
        r.unit.error = song.unit.error;
        r.song_offset_tag = song.offset_tag;
        r.unit.offset_text = song.unit.offset_text;
    }
    set_music(tags, music, r.unit);
    return r;
}

// The song's timing once all its charts are known: a song without charts,
// or whose charts hold no notes, is measured to the end of its music.
void finish_song(const std::vector<msd_tag> &tags, bool has_charts, int music, unit_reading &song)
{
    if (!has_charts || (song.unit.last_beat == 0 && !song.unit.charts.empty()))
        song.unit.last_beat = std::numeric_limits<double>::infinity();
    set_music(tags, music, song.unit);
}

// The record's units from the readings: each #OFFSET tag a unit reads
// becomes one of the file's offsets, and a chart's #NOTEDATA the place an
// #OFFSET of its own may go (after its ';').
void place_offsets(const std::vector<msd_tag> &tags, const std::vector<unit_reading> &readings,
                   const std::string &bytes, chart_file &out)
{
    std::vector<int> offset_of_tag(tags.size(), -1);
    for (const unit_reading &r : readings) {
        timing_unit u = r.unit;
        int read = r.offset_tag >= 0 ? r.offset_tag : r.song_offset_tag;
        if (read >= 0) {
            const msd_tag &tag = tags[static_cast<size_t>(read)];
            int &index = offset_of_tag[static_cast<size_t>(read)];
            if (index < 0) {
                offset_number n;
                n.written = trim(tag.params.back().text);
                n.plain = offset_number_span(bytes, tag, n.begin, n.end);
                index = static_cast<int>(out.offsets.size());
                out.offsets.push_back(n);
            }
            u.offset = index;
            u.own_offset = r.offset_tag >= 0;
        }
        if (r.chart_tag >= 0) {
            size_t end = tags[static_cast<size_t>(r.chart_tag)].params.back().end;
            if (end < bytes.size() && bytes[end] == ';')
                u.own_offset_at = end + 1;
        }
        out.units.push_back(u);
    }
}

} // namespace

std::vector<msd_tag> parse_msd(const std::string &b)
{
    std::vector<msd_tag> tags;
    const size_t n = b.size();
    bool in_tag = false;
    bool line_blank = true; // only whitespace so far on this line
    msd_tag tag;
    msd_param param;

    // A value's text is made room for at once, up to where it would end
    // at the earliest: a chart's notes are most of a file, and grown a
    // character at a time they would take twice their size.
    auto make_room = [&](size_t from) {
        size_t end = std::min(from, n);
        while (end < n && b[end] != ':' && b[end] != ';' && b[end] != '#')
            ++end;
        param.text.reserve(end - std::min(from, n));
    };
    auto end_param = [&](size_t at) {
        param.end = at;
        tag.params.push_back(std::move(param));
        param = msd_param{};
        param.begin = at + 1;
        make_room(at + 1);
    };
    auto end_tag = [&]() {
        if (!tag.params.empty())
            tag.name = upper(trim(tag.params[0].text));
        tags.push_back(std::move(tag));
        tag = msd_tag{};
        in_tag = false;
    };

    for (size_t i = 0; i < n;) {
        char c = b[i];
        if (c == '/' && i + 1 < n && b[i + 1] == '/') {
            while (i < n && b[i] != '\n')
                ++i;
            continue;
        }
        if (!in_tag) {
            if (c == '#') {
                in_tag = true;
                param = msd_param{};
                param.begin = i + 1;
                make_room(i + 1);
            }
            line_blank = c == '\n' || (line_blank && is_space(c));
            ++i;
            continue;
        }
        if (c == '#' && line_blank) {
            // A tag whose ';' is missing: the games end it at the line
            // before. The value keeps its bytes up to the last non-space.
            size_t end = i;
            while (end > param.begin && is_space(b[end - 1]))
                --end;
            std::string t = trim(param.text);
            param.text = t;
            end_param(end);
            end_tag();
            continue; // read the '#' again as the start of the next tag
        }
        if (c == '\\' && i + 1 < n) {
            param.text += b[i + 1];
            line_blank = false;
            i += 2;
            continue;
        }
        if (c == ':') {
            end_param(i);
        } else if (c == ';') {
            end_param(i);
            end_tag();
        } else if (c != '\n' && c != '#' && c != '/' && !is_space(c)) {
            // A run of plain characters at once, up to the next one that
            // means something here: the line is not blank after it.
            size_t j = i + 1;
            while (j < n && b[j] != ':' && b[j] != ';' && b[j] != '\n' && b[j] != '#' &&
                   b[j] != '/' && b[j] != '\\')
                ++j;
            param.text.append(b, i, j - i);
            line_blank = false;
            i = j;
            continue;
        } else {
            param.text += c;
        }
        line_blank = c == '\n' || (line_blank && is_space(c));
        ++i;
    }
    if (in_tag) {
        end_param(n);
        end_tag();
    }
    return tags;
}

bool parse_timing_list(const std::string &text, std::vector<timing_entry> &out,
                       std::string &error)
{
    out.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::string entry = trim(text.substr(start, comma - start));
        start = comma + 1;
        if (entry.empty())
            continue;
        size_t eq = entry.find('=');
        timing_entry e{};
        // Some editors write a third field (a stop's or delay's kind); only
        // beat and value matter for when beats are heard.
        size_t eq2 = eq == std::string::npos ? eq : entry.find('=', eq + 1);
        if (eq == std::string::npos || !read_number(trim(entry.substr(0, eq)), e.beat) ||
            !read_number(trim(entry.substr(eq + 1, eq2 == std::string::npos ? std::string::npos
                                                                             : eq2 - eq - 1)),
                         e.value)) {
            error = "cannot read \"" + entry + "\" (expected beat=number)";
            return false;
        }
        out.push_back(e);
    }
    return true;
}


bool normalise_timing(timing &t, std::string &error)
{
    if (!offset_in_range(t, error))
        return false;
    sort_lists(t);
    if (!playable_values(t, error))
        return false;
    std::vector<timing_entry> warps = t.warps;
    if (!warps_from_negative_bpms(t, warps, error))
        return false;
    warps_from_negative_stops(t, warps);
    warps.erase(std::remove_if(warps.begin(), warps.end(),
                               [](const timing_entry &w) { return !(w.value > 0); }),
                warps.end());
    std::stable_sort(warps.begin(), warps.end(), by_beat);
    t.warps = warps;
    return true;
}

bool offset_number_span(const std::string &bytes, const msd_tag &tag, size_t &begin, size_t &end)
{
    if (tag.params.size() != 2)
        return false; // "#OFFSET:1:2;" is not a plain number
    const msd_param &p = tag.params[1];
    size_t i = skip_blank(bytes, p.begin, p.end);
    size_t j = i;
    while (j < p.end && is_number_char(bytes[j]))
        ++j;
    if (j == i || skip_blank(bytes, j, p.end) != p.end)
        return false;
    double v = 0;
    if (!read_number(bytes.substr(i, j - i), v))
        return false;
    begin = i;
    end = j;
    return true;
}

namespace {

// The record but for the file's bytes, from its tags.
void read_tags(const std::string &path, const std::string &bytes, chart_file &out)
{
    out.path = path;
    const bool ssc = lower_extension(path) == ".ssc";
    out.format = ssc ? chart_format::stepmania_ssc : chart_format::stepmania_sm;
    out.charts_own_offsets = ssc;
    const std::vector<msd_tag> tags = parse_msd(bytes);
    section header{};
    std::vector<section> charts;
    split_sections(tags, ssc, header, charts);
    out.title = value_in(tags, header, "TITLE");
    out.title_translit = value_in(tags, header, "TITLETRANSLIT");

    unit_reading song;
    read_timing(tags, header, nullptr, song);
    const int song_music = find_tag(tags, header, "MUSIC");
    std::vector<unit_reading> split;
    for (section s : charts) {
        chart_notes c = ssc ? ssc_chart(tags, s) : sm_chart(tags[s.first]);
        // Only an .ssc chart may have timing or music of its own.
        bool own = false;
        for (const char *tag : TIMING_TAGS)
            own = own || (ssc && find_tag(tags, s, tag) >= 0);
        int music = ssc ? find_tag(tags, s, "MUSIC") : -1;
        bool own_music = music >= 0 && !trim(value_of(tags[static_cast<size_t>(music)])).empty();
        if (!own && !own_music) {
            song.unit.charts.push_back(c.name);
            song.unit.last_beat = std::max(song.unit.last_beat, c.last_beat);
            song.unit.notes_end_beat = std::max(song.unit.notes_end_beat, c.notes_end_beat);
            continue;
        }
        split.push_back(split_unit(tags, s, header, song, c, own, own_music ? music : song_music));
    }
    finish_song(tags, !charts.empty(), song_music, song);

    std::vector<unit_reading> readings;
    if (!song.unit.charts.empty() || split.empty())
        readings.push_back(song);
    readings.insert(readings.end(), split.begin(), split.end());
    place_offsets(tags, readings, bytes, out);
}

} // namespace

void read_stepmania(const std::string &path, const std::string &bytes, chart_file &out)
{
    out = chart_file{};
    read_tags(path, bytes, out);
    // Kept once the tags, which hold the notes a second time, are gone: a
    // file's size twice at most, not three times.
    out.bytes = bytes;
}

std::string stepmania_own_offset(const std::string &bytes, const std::string &value)
{
    bool crlf = bytes.find("\r\n") != std::string::npos;
    return std::string(crlf ? "\r\n" : "\n") + "#OFFSET:" + value + ";";
}

bool stepmania_shadowed(const std::string &path, const std::vector<std::string> &folder)
{
    if (lower_extension(path) != ".sm")
        return false;
    return std::any_of(folder.begin(), folder.end(),
                       [](const std::string &f) { return lower_extension(f) == ".ssc"; });
}
