#include "formats/quaver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "formats/osu.h"
#include "text/number.h"
#include "text/text.h"

namespace {

// The top-level lists whose items carry times.
const char *const TIMED_LISTS[] = {"TimingPoints", "SliderVelocities", "HitObjects", "Bookmarks",
                                   "SoundEffects"};

bool is_timed_list(const std::string &key)
{
    return std::find_if(std::begin(TIMED_LISTS), std::end(TIMED_LISTS),
                        [&](const char *k) { return key == k; }) != std::end(TIMED_LISTS);
}

std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A "Key: value" pair on a line: [key_begin, key_end) and [value_begin,
// value_end) in the file, the value without the spaces around it or a
// comment after it.
struct pair_span {
    size_t key_begin, key_end, value_begin, value_end;
};

bool split_pair(const std::string &b, size_t begin, size_t end, pair_span &out)
{
    size_t colon = begin;
    // The key ends at the first ": " (or ':' at the end of the line).
    while (colon < end && !(b[colon] == ':' && (colon + 1 == end || b[colon + 1] == ' ' ||
                                                b[colon + 1] == '\t')))
        ++colon;
    if (colon >= end)
        return false;
    out.key_begin = begin;
    out.key_end = colon;
    while (out.key_end > begin && is_space(b[out.key_end - 1]))
        --out.key_end;
    size_t v = colon + 1;
    while (v < end && is_space(b[v]))
        ++v;
    size_t e = end;
    if (v < end && b[v] != '"' && b[v] != '\'') {
        // A plain value ends where a comment starts.
        for (size_t i = v; i < end; ++i)
            if (b[i] == '#' && i > v && is_space(b[i - 1])) {
                e = i;
                break;
            }
    }
    while (e > v && is_space(b[e - 1]))
        --e;
    out.value_begin = v;
    out.value_end = e;
    return true;
}

// A scalar's text: quotes taken off ('' and \" inside them read as one).
std::string scalar(const std::string &raw)
{
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
        std::string s;
        for (size_t i = 1; i + 1 < raw.size(); ++i) {
            s += raw[i];
            if (raw[i] == '\'' && raw[i + 1] == '\'')
                ++i;
        }
        return s;
    }
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        std::string s;
        for (size_t i = 1; i + 1 < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 2 < raw.size())
                ++i;
            s += raw[i];
        }
        return s;
    }
    return raw;
}

// One item of a timed list as read so far.
struct list_item {
    std::string list;
    size_t line = 0;          // its first line, 1-based
    size_t key_column = 0;    // where its keys start on their lines
    size_t first_key = 0;     // byte where its first key starts (a StartTime left out goes there)
    std::string line_end;     // that line's end, "\n" or "\r\n"
    size_t first_moved = 0;   // the moved_numbers before its own
    bool has_start = false;
    double start = 0, end = 0;
    bool has_bpm = false;
    double bpm = 0;
    int meter = 4;
    size_t start_written = 0; // index of its StartTime in moved_numbers
};

struct reader {
    const std::string &b;
    chart_file &out;
    std::string error;      // the first reason the file cannot be measured
    std::vector<red_line> lines;
    double last_object_ms = -1;

    void fail(const std::string &why)
    {
        if (error.empty())
            error = why;
    }

    // A time that moves with the timing; a broken one makes the file
    // unmeasurable (its line is named).
    bool time(size_t begin, size_t end, size_t line, const std::string &where, double &value)
    {
        std::string t = b.substr(begin, end - begin);
        double v = 0;
        const char *wrong = !read_number(t, v)                        ? "is not a number"
                            : std::fabs(v) > MAX_OFFSET_SECONDS * 1000 ? "is beyond any music"
                                                                       : nullptr;
        if (wrong) {
            fail(where + " line " + std::to_string(line) + ": the time \"" + visible(t) + "\" " +
                 wrong);
            return false;
        }
        offset_number n;
        n.written = t;
        n.plain = true;
        n.begin = begin;
        n.end = end;
        out.moved_numbers.push_back(n);
        value = v;
        return true;
    }

    // An item is whole: its times and, for a timing point, its tempo.
    void finish(list_item &it)
    {
        if (it.list.empty())
            return;
        if (!it.has_start && it.first_key != std::string::npos) {
            // The game left out a StartTime of 0: a move writes one.
            offset_number n;
            n.written = "0";
            n.plain = true;
            n.begin = n.end = it.first_key;
            n.before = "StartTime: ";
            n.after = it.line_end + std::string(it.key_column, ' ');
            // In the file's order, before the item's other times.
            it.start_written = it.first_moved;
            out.moved_numbers.insert(out.moved_numbers.begin() + static_cast<long>(it.first_moved), n);
        }
        if (it.list == "HitObjects")
            last_object_ms = std::max({last_object_ms, it.start, it.end});
        if (it.list == "TimingPoints") {
            if (!it.has_bpm || !(it.bpm > 0))
                fail("TimingPoints line " + std::to_string(it.line) + ": a timing point with " +
                     (it.has_bpm ? "a Bpm of " + num(it.bpm) : std::string("no Bpm")));
            else
                lines.push_back({it.start, 60000.0 / it.bpm, it.meter, it.start_written});
        }
        it = list_item{};
    }

    // A "Key: value" of an item of a timed list.
    void item_key(list_item &it, const std::string &key, const pair_span &p, size_t line)
    {
        const std::string where = it.list;
        double v = 0;
        if (key == "StartTime" && !it.has_start) {
            it.start_written = out.moved_numbers.size();
            if (time(p.value_begin, p.value_end, line, where, v)) {
                it.has_start = true;
                it.start = v;
            }
        } else if (key == "EndTime" && it.list == "HitObjects") {
            if (time(p.value_begin, p.value_end, line, where, v))
                it.end = v;
        } else if (key == "Bpm" && it.list == "TimingPoints") {
            std::string t = b.substr(p.value_begin, p.value_end - p.value_begin);
            if (read_number(t, v)) {
                it.has_bpm = true;
                it.bpm = v;
            } else {
                fail("TimingPoints line " + std::to_string(line) + ": the Bpm \"" + visible(t) +
                     "\" is not a number");
            }
        } else if (key == "Signature" && it.list == "TimingPoints") {
            std::string t = scalar(b.substr(p.value_begin, p.value_end - p.value_begin));
            if (t == "Triple")
                it.meter = 3;
            else if (t == "Quadruple")
                it.meter = 4;
            else if (read_number(t, v) && v >= 1 && v <= 64 && v == std::floor(v))
                it.meter = static_cast<int>(v);
        }
    }
};

} // namespace

void read_quaver(const std::string &path, const std::string &bytes, chart_file &out)
{
    out = chart_file{};
    out.path = path;
    out.bytes = bytes;
    out.format = chart_format::quaver;
    reader r{bytes, out, {}, {}, -1};
    timing_unit u;
    u.format = chart_format::quaver;
    u.music_tag = "AudioFile";
    std::string list;            // the timed list being read, "" outside one
    size_t dash_column = 0;      // where that list's items start
    list_item item;
    std::string difficulty;
    bool audio_seen = false, timing_seen = false;
    size_t at = 0, number = 0;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        at = 3; // a UTF-8 byte order mark
    while (at < bytes.size()) {
        ++number;
        size_t nl = bytes.find('\n', at);
        size_t end = nl == std::string::npos ? bytes.size() : nl;
        size_t next = nl == std::string::npos ? bytes.size() : nl + 1;
        if (end > at && bytes[end - 1] == '\r')
            --end;
        size_t begin = at;
        at = next;
        const char *line_end = end < bytes.size() && bytes[end] == '\r' ? "\r\n" : "\n";
        size_t first = begin;
        while (first < end && (bytes[first] == ' ' || bytes[first] == '\t'))
            ++first;
        if (first == end || bytes[first] == '#')
            continue;
        size_t column = first - begin;
        if (bytes.compare(first, 3, "---") == 0 && column == 0)
            continue; // a document start
        if (column == 0 && bytes[first] != '-') {
            // A top-level key: the end of any list before it.
            r.finish(item);
            list.clear();
            pair_span p{};
            if (!split_pair(bytes, first, end, p))
                continue; // the rest of a scalar that runs over lines
            std::string key = bytes.substr(p.key_begin, p.key_end - p.key_begin);
            std::string raw = bytes.substr(p.value_begin, p.value_end - p.value_begin);
            if (is_timed_list(key)) {
                timing_seen = timing_seen || key == "TimingPoints";
                if (raw.empty()) {
                    list = key;
                    dash_column = std::string::npos;
                } else if (raw != "[]") {
                    r.fail(key + " line " + std::to_string(number) +
                           ": the list is written inline (YAML's flow style), which syncprobe "
                           "does not read");
                }
            } else if (key == "AudioFile") {
                audio_seen = true;
                u.music_name = scalar(raw);
            } else if (key == "Title") {
                out.title = scalar(raw);
            } else if (key == "DifficultyName") {
                difficulty = scalar(raw);
            } else if (key == "SongPreviewTime") {
                double v = 0;
                r.time(p.value_begin, p.value_end, number, key, v);
            }
            continue;
        }
        if (list.empty())
            continue; // inside a list or mapping without times
        bool dash = bytes[first] == '-' && (first + 1 == end || bytes[first + 1] == ' ');
        if (dash && dash_column == std::string::npos)
            dash_column = column;
        size_t key_at = first;
        if (dash && column == dash_column) {
            r.finish(item);
            item.list = list;
            item.line = number;
            item.first_moved = out.moved_numbers.size();
            key_at = first + 1;
            while (key_at < end && bytes[key_at] == ' ')
                ++key_at;
            if (key_at == end) {
                // Its keys on the lines below.
                item.key_column = item.first_key = std::string::npos;
                continue;
            }
            item.key_column = key_at - begin;
            item.first_key = key_at;
            item.line_end = line_end;
            if (bytes[key_at] == '{') {
                r.fail(list + " line " + std::to_string(number) +
                       ": the item is written inline (YAML's flow style), which syncprobe does "
                       "not read");
                continue;
            }
        } else if (item.list.empty() || dash) {
            continue; // before the first item, or a list inside an item (KeySounds)
        } else {
            if (item.key_column == std::string::npos) {
                item.key_column = column;
                item.first_key = first;
                item.line_end = line_end;
            }
            if (column != item.key_column)
                continue; // a key of something inside the item
        }
        pair_span p{};
        if (!split_pair(bytes, key_at, end, p))
            continue;
        r.item_key(item, bytes.substr(p.key_begin, p.key_end - p.key_begin), p, number);
    }
    r.finish(item);
    u.charts.push_back(difficulty.empty() ? std::string("(no DifficultyName)") : difficulty);
    if (!r.error.empty())
        u.error = r.error;
    else if (!audio_seen || u.music_name.empty())
        u.error = "AudioFile is missing or empty";
    else if (!timing_seen || r.lines.empty())
        u.error = "TimingPoints has no timing point to give the tempo";
    if (!u.error.empty()) {
        out.units.push_back(u);
        return;
    }
    // The offset number is the earliest timing point's StartTime.
    timing_from_lines(r.lines, r.last_object_ms, "TimingPoints: the first timing point", u, out);
}
