#include "formats/osu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text/number.h"
#include "text/text.h"

namespace {

// One line of the file, without its line end.
struct line_span {
    size_t begin, end;
    size_t number; // 1-based
};

std::vector<line_span> split_lines(const std::string &b)
{
    std::vector<line_span> out;
    size_t at = 0, n = 1;
    while (at < b.size()) {
        size_t nl = b.find('\n', at);
        size_t end = nl == std::string::npos ? b.size() : nl;
        size_t e = end > at && b[end - 1] == '\r' ? end - 1 : end;
        out.push_back({at, e, n++});
        at = nl == std::string::npos ? b.size() : nl + 1;
    }
    return out;
}

// A comma-separated field of a line: [begin, end) in the file.
struct field {
    size_t begin, end;
};

std::vector<field> split_fields(const std::string &b, size_t begin, size_t end, char sep = ',')
{
    std::vector<field> out;
    size_t at = begin;
    while (true) {
        size_t c = b.find(sep, at);
        if (c == std::string::npos || c >= end) {
            out.push_back({at, end});
            return out;
        }
        out.push_back({at, c});
        at = c + 1;
    }
}

// The field without the spaces around it.
field trimmed(const std::string &b, field f)
{
    while (f.begin < f.end && is_space(b[f.begin]))
        ++f.begin;
    while (f.end > f.begin && is_space(b[f.end - 1]))
        --f.end;
    return f;
}

std::string text_of(const std::string &b, field f) { return b.substr(f.begin, f.end - f.begin); }

std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

struct reader {
    const std::string &b;
    chart_file &out;
    timing_unit unit;
    std::string error;             // the first reason the file cannot be measured
    std::vector<red_line> reds;
    double last_object_ms = -1;

    // A time that moves with the timing; a broken one makes the file
    // unmeasurable (its line is named).
    bool time(field f, const line_span &l, const char *section, double *value = nullptr)
    {
        f = trimmed(b, f);
        std::string t = text_of(b, f);
        double v = 0;
        const char *wrong = !read_number(t, v)                        ? "is not a number"
                            : std::fabs(v) > MAX_OFFSET_SECONDS * 1000 ? "is beyond any music"
                                                                       : nullptr;
        if (wrong) {
            if (error.empty())
                error = std::string("[") + section + "] line " + std::to_string(l.number) +
                        ": the time \"" + visible(t) + "\" " + wrong;
            return false;
        }
        offset_number n;
        n.written = t;
        n.plain = true;
        n.begin = f.begin;
        n.end = f.end;
        out.moved_numbers.push_back(n);
        if (value)
            *value = v;
        return true;
    }
};

// The value of a "Key: value" line, or false when the line is not one for `key`.
bool key_value(const std::string &b, const line_span &l, const char *key, field &value)
{
    size_t colon = b.find(':', l.begin);
    if (colon == std::string::npos || colon >= l.end)
        return false;
    if (trim(b.substr(l.begin, colon - l.begin)) != key)
        return false;
    value = trimmed(b, {colon + 1, l.end});
    return true;
}

// [TimingPoints]: time,beatLength,meter,sampleSet,sampleIndex,volume,uninherited,effects
void timing_point(reader &r, const line_span &l)
{
    std::vector<field> f = split_fields(r.b, l.begin, l.end);
    if (f.size() < 2)
        return; // the game skips a line it cannot read
    size_t moved = r.out.moved_numbers.size();
    double t = 0, length = 0;
    if (!r.time(f[0], l, "TimingPoints", &t))
        return;
    if (!read_number(text_of(r.b, trimmed(r.b, f[1])), length)) {
        if (r.error.empty())
            r.error = "[TimingPoints] line " + std::to_string(l.number) + ": the beat length \"" +
                      visible(text_of(r.b, trimmed(r.b, f[1]))) + "\" is not a number";
        return;
    }
    double meter = 4;
    if (f.size() > 2 && !read_number(text_of(r.b, trimmed(r.b, f[2])), meter))
        meter = 4;
    // Old files have no "uninherited" field: a positive length sets the tempo.
    bool uninherited = length > 0;
    if (f.size() > 6)
        uninherited = text_of(r.b, trimmed(r.b, f[6])) == "1";
    if (!uninherited)
        return;
    if (!(length > 0) || !std::isfinite(length)) {
        if (r.error.empty())
            r.error = "[TimingPoints] line " + std::to_string(l.number) +
                      ": a red line with a beat length of " + num(length) + " ms";
        return;
    }
    r.reds.push_back({t, length, meter >= 1 && meter <= 64 ? static_cast<int>(meter) : 4, moved});
}

// [HitObjects]: x,y,time,type,hitSound,objectParams,hitSample. A spinner's
// end time is its sixth field, a mania hold's the sixth up to its ':'.
void hit_object(reader &r, const line_span &l)
{
    std::vector<field> f = split_fields(r.b, l.begin, l.end);
    if (f.size() < 4)
        return;
    double t = 0, type = 0;
    if (!r.time(f[2], l, "HitObjects", &t))
        return;
    r.last_object_ms = std::max(r.last_object_ms, t);
    // The type is a set of flags: a number that is not a whole one within
    // them (a damaged line) is no spinner or hold.
    if (!read_number(text_of(r.b, trimmed(r.b, f[3])), type) || f.size() < 6 || type < 0 ||
        type > 65535 || type != std::floor(type))
        return;
    int bits = static_cast<int>(type);
    double end = 0;
    if (bits & 8) {
        if (r.time(f[5], l, "HitObjects", &end))
            r.last_object_ms = std::max(r.last_object_ms, end);
    } else if (bits & 128) {
        field e = f[5];
        size_t colon = r.b.find(':', e.begin);
        if (colon != std::string::npos && colon < e.end)
            e.end = colon;
        if (r.time(e, l, "HitObjects", &end))
            r.last_object_ms = std::max(r.last_object_ms, end);
    }
}

// [Events]: breaks ("2,start,end"), a video's start ("Video,start,..."),
// storyboard samples ("Sample,time,..."), and storyboard commands one level
// deep (" F,easing,start,end,..."; a loop's " L,start,count"; a trigger's
// " T,name,start,end"). Commands inside a loop are timed from the loop's
// start and stay as they are.
void event(reader &r, const line_span &l)
{
    size_t depth = 0;
    while (l.begin + depth < l.end && (r.b[l.begin + depth] == ' ' || r.b[l.begin + depth] == '_'))
        ++depth;
    std::vector<field> f = split_fields(r.b, l.begin + depth, l.end);
    std::string kind = text_of(r.b, trimmed(r.b, f[0]));
    if (kind.rfind("//", 0) == 0 || depth > 1)
        return;
    auto times = [&](std::initializer_list<size_t> at) {
        for (size_t i : at)
            if (i < f.size() && trimmed(r.b, f[i]).begin < trimmed(r.b, f[i]).end)
                r.time(f[i], l, "Events");
    };
    if (depth == 0) {
        if (kind == "2" || kind == "Break")
            times({1, 2});
        else if (kind == "1" || kind == "Video" || kind == "5" || kind == "Sample")
            times({1});
        return;
    }
    if (kind == "L")
        times({1});
    else if (kind == "T")
        times({2, 3});
    else
        times({2, 3});
}

// The beat grid of the red lines in the program's form: beat 0 at the
// first, each later red line starting a new grid at its own time. A line
// that falls between two beats of the grid before it starts the next whole
// beat, after a beat as short as the gap (within a millisecond of a beat of
// the old grid, it takes that beat).
void red_lines_to_beats(const std::vector<red_line> &reds, timing &t, std::vector<double> &beat_of_red)
{
    double beat = 0;
    t.bpms.push_back({0, 60000.0 / reds[0].length});
    beat_of_red.push_back(0);
    for (size_t i = 1; i < reds.size(); ++i) {
        const red_line &p = reds[i - 1], &q = reds[i];
        double beats = (q.time - p.time) / p.length;
        double whole = std::floor(beats);
        double rest_ms = (beats - whole) * p.length;
        if (rest_ms > p.length - 1) {
            whole += 1;
            rest_ms = 0;
        }
        if (whole >= 1 && rest_ms <= 1) {
            // Stretched to end on the new line: off by a millisecond at most.
            t.bpms.back().value = 60000.0 * whole / (q.time - p.time);
            beat += whole;
        } else if (whole < 1 && rest_ms <= 1) {
            t.bpms.back().value = 60000.0 / q.length; // the later line replaces it
            beat_of_red.push_back(beat);
            continue;
        } else {
            beat += whole;
            t.bpms.push_back({beat, 60000.0 / rest_ms});
            beat += 1;
        }
        t.bpms.push_back({beat, 60000.0 / q.length});
        beat_of_red.push_back(beat);
    }
}

} // namespace

int decimals_of(const std::string &number)
{
    size_t point = number.find('.');
    if (point == std::string::npos)
        return 0;
    size_t e = number.find_first_of("eE", point);
    return static_cast<int>((e == std::string::npos ? number.size() : e) - point - 1);
}

std::string format_time_like(const std::string &like, double ms, int min_decimals)
{
    int decimals = decimals_of(like);
    if (decimals > 0)
        decimals = std::max(decimals, min_decimals);
    std::string s = format_number(("%." + std::to_string(decimals) + "f").c_str(), ms);
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1); // no "-0"
    if (!like.empty() && like[0] == '+' && s[0] != '-')
        s.insert(0, "+");
    return s;
}

void read_osu(const std::string &path, const std::string &bytes, chart_file &out)
{
    out = chart_file{};
    out.path = path;
    out.bytes = bytes;
    out.format = chart_format::osu;
    reader r{bytes, out, {}, {}, {}, -1};
    r.unit.format = chart_format::osu;
    std::vector<line_span> lines = split_lines(bytes);
    int version = -1;
    std::string section;
    std::string difficulty;
    for (const line_span &l : lines) {
        size_t begin = l.begin;
        if (l.number == 1 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
            begin += 3; // a UTF-8 byte order mark
        std::string text = trim(bytes.substr(begin, l.end - begin));
        if (text.empty() || text.rfind("//", 0) == 0)
            continue;
        if (version < 0 && section.empty()) {
            const std::string head = "osu file format v";
            double v = 0;
            if (text.rfind(head, 0) == 0 && read_number(text.substr(head.size()), v) && v >= 1 &&
                v == std::floor(v) && v < 1000)
                version = static_cast<int>(v);
            else
                break;
            continue;
        }
        if (text.front() == '[' && text.back() == ']') {
            section = text.substr(1, text.size() - 2);
            continue;
        }
        field v{};
        if (section == "General") {
            if (key_value(bytes, l, "AudioFilename", v))
                r.unit.music_name = text_of(bytes, v);
            else if (key_value(bytes, l, "PreviewTime", v) && text_of(bytes, v) != "-1")
                r.time(v, l, "General");
            else if (key_value(bytes, l, "EditorBookmarks", v))
                for (field f : split_fields(bytes, v.begin, v.end))
                    if (trimmed(bytes, f).begin < trimmed(bytes, f).end)
                        r.time(f, l, "General");
        } else if (section == "Editor") {
            if (key_value(bytes, l, "Bookmarks", v))
                for (field f : split_fields(bytes, v.begin, v.end))
                    if (trimmed(bytes, f).begin < trimmed(bytes, f).end)
                        r.time(f, l, "Editor");
        } else if (section == "Metadata") {
            if (key_value(bytes, l, "Title", v))
                out.title = text_of(bytes, v);
            else if (key_value(bytes, l, "Version", v))
                difficulty = text_of(bytes, v);
        } else if (section == "TimingPoints") {
            timing_point(r, l);
        } else if (section == "HitObjects") {
            hit_object(r, l);
        } else if (section == "Events") {
            event(r, l);
        }
    }
    timing_unit &u = r.unit;
    u.charts.push_back(difficulty.empty() ? std::string("(no Version)") : difficulty);
    u.music_tag = "AudioFilename";
    if (version < 0)
        u.error = "not an osu! beatmap: its first line is not \"osu file format v...\"";
    else if (!r.error.empty())
        u.error = r.error;
    else if (r.reds.empty())
        u.error = "[TimingPoints] has no uninherited timing point (red line) to give the tempo";
    else if (u.music_name.empty())
        u.error = "[General] AudioFilename is missing or empty";
    if (!u.error.empty()) {
        out.units.push_back(u);
        return;
    }
    u.played_later_ms = version <= 4 ? OSU_EARLY_VERSION_MS : 0;
    std::vector<red_line> reds = r.reds;
    for (red_line &p : reds)
        p.time += u.played_later_ms;
    timing_from_lines(reds, r.last_object_ms + u.played_later_ms, "[TimingPoints] the first red line",
                      u, out);
}

void timing_from_lines(const std::vector<red_line> &lines, double last_object_ms,
                       const std::string &first_line, timing_unit &u, chart_file &out)
{
    size_t first = beats_from_lines(lines, last_object_ms, u);
    if (std::fabs(u.t.offset) > MAX_OFFSET_SECONDS) {
        u.error = first_line + " is at " + num(-u.t.offset * 1000) + " ms, beyond any music";
        out.units.push_back(u);
        return;
    }
    // The offset number is the first line's time, as written.
    const offset_number &first_time = out.moved_numbers[first];
    out.offsets.push_back(first_time);
    u.offset = 0;
    u.own_offset = true;
    u.offset_text = first_time.written;
    out.units.push_back(u);
}

size_t beats_from_lines(std::vector<red_line> reds, double last_object_ms, timing_unit &u)
{
    // The game sorts the points by time; of two at one time the later holds.
    std::stable_sort(reds.begin(), reds.end(),
                     [](const red_line &a, const red_line &b) { return a.time < b.time; });
    std::vector<double> beat_of_red;
    red_lines_to_beats(reds, u.t, beat_of_red);
    u.t.offset = -reds[0].time / 1000.0;
    // The end of the measure that holds the last object.
    double last_ms = std::max(last_object_ms, reds.back().time);
    size_t k = 0;
    while (k + 1 < reds.size() && reds[k + 1].time <= last_ms)
        ++k;
    double beats_in = (last_ms - reds[k].time) / reds[k].length;
    double meter = reds[k].meter;
    u.last_beat = beat_of_red[k] + (std::floor(beats_in / meter) + 1) * meter;
    return reds[0].written;
}
