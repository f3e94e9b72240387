#include "formats/simfile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text/text.h"

namespace {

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

// The end of the last measure of a chart's note data, in beats.
double notes_last_beat(const std::string &notes)
{
    std::string t = trim(notes);
    if (t.empty())
        return 0;
    size_t measures = static_cast<size_t>(std::count(t.begin(), t.end(), ',')) + 1;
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

// Fills the timing of a unit from the tags of `own` with `fallback` (the
// song header) for #OFFSET and #BPMS when `own` lacks them. Sets unit.error
// on the first broken or missing value.
void read_timing(const std::vector<msd_tag> &tags, section own, const section *fallback,
                 timing_unit &unit)
{
    auto pick = [&](const char *name) {
        int i = find_tag(tags, own, name);
        if (i < 0 && fallback)
            i = find_tag(tags, *fallback, name);
        return i;
    };
    int off = pick("OFFSET");
    if (off < 0) {
        unit.error = "#OFFSET is missing";
        return;
    }
    unit.offset_tag = off;
    unit.offset_text = trim(value_of(tags[off]));
    {
        std::string v = unit.offset_text;
        char *end = nullptr;
        double d = std::strtod(v.c_str(), &end);
        if (v.empty() || end != v.c_str() + v.size() || !std::isfinite(d)) {
            unit.error = "#OFFSET: cannot read \"" + v + "\" as a number of seconds";
            return;
        }
        unit.t.offset = d;
    }
    int bpms = pick("BPMS");
    if (bpms < 0) {
        unit.error = "#BPMS is missing";
        return;
    }
    struct list {
        const char *name;
        std::vector<timing_entry> *dest;
    };
    // Lists other than #BPMS come only from the unit's own section: a chart
    // with timing of its own has none of the song's stops, delays or warps.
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
        std::string error;
        if (!parse_timing_list(value_of(tags[l.first]), *l.second, error)) {
            unit.error = "#" + tags[l.first].name + ": " + error;
            return;
        }
    }
    std::string error;
    if (!normalise_timing(unit.t, error))
        unit.error = error;
}

std::string chart_name(const std::vector<msd_tag> &tags, section s)
{
    auto get = [&](const char *name) {
        int i = find_tag(tags, s, name);
        return i < 0 ? std::string() : trim(value_of(tags[i]));
    };
    std::string name = get("STEPSTYPE");
    std::string diff = get("DIFFICULTY");
    if (!diff.empty())
        name += (name.empty() ? "" : " ") + diff;
    std::string desc = get("DESCRIPTION");
    if (desc.empty())
        desc = get("CHARTNAME");
    if (!desc.empty() && upper(diff) == "EDIT")
        name += " (" + desc + ")";
    return name.empty() ? "chart" : name;
}

void set_music(const std::vector<msd_tag> &tags, int music_tag, timing_unit &unit)
{
    if (!unit.error.empty())
        return;
    std::string name = music_tag < 0 ? "" : trim(value_of(tags[music_tag]));
    // The games then play the one audio file of the song's folder; finding
    // it is for the loader.
    if (name.empty())
        unit.music_unnamed = music_tag < 0 ? "#MUSIC is missing" : "#MUSIC is empty";
    unit.music_name = name;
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

    auto end_param = [&](size_t at) {
        param.end = at;
        tag.params.push_back(param);
        param = msd_param{};
        param.begin = at + 1;
    };
    auto end_tag = [&]() {
        if (!tag.params.empty())
            tag.name = upper(trim(tag.params[0].text));
        tags.push_back(tag);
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

int match_name(const std::vector<std::string> &names, const std::string &want)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == want)
            return static_cast<int>(i);
    std::string folded = lower(want);
    for (size_t i = 0; i < names.size(); ++i)
        if (lower(names[i]) == folded)
            return static_cast<int>(i);
    return -1;
}

bool is_simfile_name(const std::string &path)
{
    std::string ext = lower_extension(path);
    return ext == ".sm" || ext == ".ssc";
}

void interpret_simfile(const std::string &path, const std::string &bytes, simfile &out)
{
    out.path = path;
    out.bytes = bytes;
    out.tags = parse_msd(bytes);
    out.ssc = lower_extension(path) == ".ssc";
    out.units.clear();
    const std::vector<msd_tag> &tags = out.tags;

    // Sections: in .ssc files each #NOTEDATA starts a chart whose tags run
    // to the next one; in .sm files a chart is one #NOTES tag.
    section header{0, tags.size()};
    std::vector<section> charts;
    if (out.ssc) {
        for (size_t i = 0; i < tags.size(); ++i)
            if (tags[i].name == "NOTEDATA") {
                if (charts.empty())
                    header.last = i;
                else
                    charts.back().last = i;
                charts.push_back({i, tags.size()});
            }
    } else {
        for (size_t i = 0; i < tags.size(); ++i)
            if (tags[i].name == "NOTES")
                charts.push_back({i, i + 1});
    }
    int title = find_tag(tags, header, "TITLE");
    if (title >= 0)
        out.title = trim(value_of(tags[title]));
    int translit = find_tag(tags, header, "TITLETRANSLIT");
    if (translit >= 0)
        out.title_translit = trim(value_of(tags[translit]));

    timing_unit song;
    song.last_beat = 0;
    read_timing(tags, header, nullptr, song);
    int song_music = find_tag(tags, header, "MUSIC");

    std::vector<timing_unit> split;
    for (section s : charts) {
        std::string name;
        double last = 0, notes_end = 0;
        if (out.ssc) {
            name = chart_name(tags, s);
            int notes = find_tag(tags, s, "NOTES");
            if (notes < 0)
                notes = find_tag(tags, s, "NOTES2");
            if (notes >= 0) {
                last = notes_last_beat(value_of(tags[notes]));
                notes_end = notes_end_beat(value_of(tags[notes]));
            }
        } else {
            const msd_tag &t = tags[s.first];
            auto p = [&](size_t k) { return k < t.params.size() ? trim(t.params[k].text) : ""; };
            name = p(1);
            if (!p(3).empty())
                name += (name.empty() ? "" : " ") + p(3);
            if (name.empty())
                name = "chart";
            if (t.params.size() > 6) {
                last = notes_last_beat(t.params.back().text);
                notes_end = notes_end_beat(t.params.back().text);
            }
        }
        bool own = false;
        if (out.ssc)
            for (const char *tag : TIMING_TAGS)
                own = own || find_tag(tags, s, tag) >= 0;
        int music = out.ssc ? find_tag(tags, s, "MUSIC") : -1;
        bool own_music = music >= 0 && !trim(value_of(tags[music])).empty();
        if (!own && !own_music) {
            song.charts.push_back(name);
            song.last_beat = std::max(song.last_beat, last);
            song.notes_end_beat = std::max(song.notes_end_beat, notes_end);
            continue;
        }
        timing_unit u;
        u.label = name;
        u.charts.push_back(name);
        u.last_beat = last;
        u.notes_end_beat = notes_end;
        if (out.ssc)
            u.chart_tag = static_cast<int>(s.first);
        if (own) {
            read_timing(tags, s, &header, u);
            // A chart that takes #OFFSET from the song has none of its own
            // to rewrite: changing the song's moves the other charts too,
            // even one whose timing cannot be read.
            if (find_tag(tags, s, "OFFSET") < 0) {
                u.offset_tag = -1;
                u.song_offset_tag = song.offset_tag;
            }
        } else {
            u.t = song.t;
            u.error = song.error;
            u.offset_tag = -1;
            u.song_offset_tag = song.offset_tag;
            u.offset_text = song.offset_text;
        }
        set_music(tags, own_music ? music : song_music, u);
        split.push_back(u);
    }
    if (charts.empty())
        song.last_beat = std::numeric_limits<double>::infinity();
    if (song.last_beat == 0 && !song.charts.empty())
        song.last_beat = std::numeric_limits<double>::infinity(); // charts without notes
    set_music(tags, song_music, song);
    if (!song.charts.empty() || split.empty())
        out.units.push_back(song);
    for (timing_unit &u : split)
        out.units.push_back(u);
}
