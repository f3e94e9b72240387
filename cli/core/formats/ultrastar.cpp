/*
 * Recognises and reads UltraStar song files, which are a block of "#KEY:value" header lines
 * followed by note lines up to an "E". read_ultrastar splits the bytes into lines and reads the
 * headers. It then walks the note lines to find where the last note ends and to collect "B" tempo
 * changes. It fills one timing unit whose tempo is the header #BPM plus those changes and whose
 * offset is minus the #GAP, and records where the gap number sits in the file, or where a new one
 * would go after #BPM. On any failure it pushes a unit holding only the first error and records no
 * offset.
 */
#include "formats/ultrastar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "formats/osu.h"
#include "text/number.h"
#include "text/text.h"

namespace {

struct text_line {
    size_t begin, end; // without the line end
    size_t number;     // 1-based
    const char *line_end;
};

// Starts after a leading UTF-8 byte order mark and splits at each '\n'. A '\r' before it is left
// out of [begin, end) and kept in line_end, which is empty only for a last line with no line end.
// A trailing '\n' yields no empty last line: "a\r\nb" gives (0,1,"\r\n") and (3,4,"").
std::vector<text_line> split_lines(const std::string &b)
{
    std::vector<text_line> out;
    size_t at = b.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0, n = 1;
    while (at < b.size()) {
        size_t nl = b.find('\n', at);
        size_t end = nl == std::string::npos ? b.size() : nl;
        bool cr = end > at && b[end - 1] == '\r';
        out.push_back({at, cr ? end - 1 : end, n++, nl == std::string::npos ? "" : cr ? "\r\n" : "\n"});
        at = nl == std::string::npos ? b.size() : nl + 1;
    }
    return out;
}

// A header line "#KEY:value": the key in capitals, the value's bytes
// without the spaces around it.
struct header {
    std::string key;
    size_t value_begin = 0, value_end = 0;
};

// Spaces may come before the '#', and the ':' must be on the same line. A line without both is not
// a header, which is how callers find where the notes begin. Only the first ':' splits, so a value
// may itself hold colons.
bool header_of(const std::string &b, const text_line &l, header &out)
{
    size_t at = l.begin;
    while (at < l.end && is_space(b[at]))
        ++at;
    if (at >= l.end || b[at] != '#')
        return false;
    size_t colon = b.find(':', at);
    if (colon == std::string::npos || colon >= l.end)
        return false;
    out.key = upper(trim(b.substr(at + 1, colon - at - 1)));
    out.value_begin = colon + 1;
    out.value_end = l.end;
    while (out.value_begin < out.value_end && is_space(b[out.value_begin]))
        ++out.value_begin;
    while (out.value_end > out.value_begin && is_space(b[out.value_end - 1]))
        --out.value_end;
    return true;
}

// A number as the songs write it, a decimal comma read as a point.
bool read_song_number(std::string text, double &out)
{
    // So "120,5" reads as 120.5.
    std::replace(text.begin(), text.end(), ',', '.');
    return read_number(text, out);
}

bool valid_utf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // n is how many continuation bytes the lead byte announces (0 to 3), or 9 for a byte that
        // cannot start a sequence.
        size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        // For n = 0 the bound is never reached; for n > 0 it fails when the continuation bytes
        // would run past the end, as with a lone 0xC3 as the last byte.
        if (n == 9 || i + n >= s.size() + (n ? 0 : 1))
            return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += n + 1;
    }
    return true;
}

// CP1252 (Latin-1 with printable 0x80..0x9F) to UTF-8.
std::string utf8_from_cp1252(const std::string &s)
{
    // Code points for bytes 0x80..0x9F, indexed by byte minus 0x80; bytes from 0xA0 up are their
    // own code point.
    static const unsigned short HIGH[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    for (char ch : s) {
        unsigned c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
            continue;
        }
        unsigned u = c < 0xA0 ? HIGH[c - 0x80] : c;
        // Every code point here is below 0x10000, so two or three bytes suffice: 0xE9 gives 0xC3
        // 0xA9.
        if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}

// Shortest %g text of a value, used for a tempo in an error message.
std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

} // namespace

// Only the header block counts: blank lines are skipped and the first non-header line ends the
// scan. A file needs both #BPM and #MP3 or #AUDIO.
bool is_ultrastar(const std::string &bytes)
{
    bool bpm = false, audio = false;
    for (const text_line &l : split_lines(bytes)) {
        if (trim(bytes.substr(l.begin, l.end - l.begin)).empty())
            continue;
        header h;
        if (!header_of(bytes, l, h))
            break; // the headers end where the notes start
        bpm = bpm || h.key == "BPM";
        audio = audio || h.key == "MP3" || h.key == "AUDIO";
    }
    return bpm && audio;
}

// Formats ms with the sample's decimal commas read as points, then turns points back into commas
// if the sample had any, so a gap written with a comma keeps one.
std::string format_gap_like(const std::string &like, double ms)
{
    std::string dotted = like;
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    std::string s = format_time_like(dotted, ms);
    if (like.find(',') != std::string::npos)
        std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

void read_ultrastar(const std::string &path, const std::string &bytes, chart_file &out)
{
    // Starts from an empty record so nothing from an earlier read survives.
    out = chart_file{};
    out.path = path;
    out.bytes = bytes;
    out.format = chart_format::ultrastar;
    timing_unit u;
    u.format = chart_format::ultrastar;
    u.music_tag = "#MP3";
    u.charts.push_back("notes");
    std::string error;
    // Keeps only the first error; later header checks still run but cannot replace it.
    auto fail = [&](const std::string &why) {
        if (error.empty())
            error = why;
    };
    // The #ENCODING tag, or failing that whether the text is UTF-8, says
    // how names and titles are written.
    bool latin = !valid_utf8(bytes);
    std::string mp3, audio, bpm_text;
    bool gap_seen = false, relative = false;
    offset_number gap;
    size_t after_bpm = std::string::npos; // where a missing #GAP goes
    std::string after_bpm_end;
    std::vector<text_line> lines = split_lines(bytes);
    size_t i = 0;
    for (; i < lines.size(); ++i) {
        const text_line &l = lines[i];
        if (trim(bytes.substr(l.begin, l.end - l.begin)).empty())
            continue;
        header h;
        if (!header_of(bytes, l, h))
            break;
        std::string value = bytes.substr(h.value_begin, h.value_end - h.value_begin);
        if (h.key == "TITLE") {
            out.title = value;
        } else if (h.key == "MP3") {
            mp3 = value;
        } else if (h.key == "AUDIO") {
            audio = value;
        } else if (h.key == "ENCODING") {
            std::string e = upper(value);
            // Any other named encoding turns the CP1252 reading off, and the last #ENCODING line
            // wins.
            latin = e == "CP1252" || e == "LATIN1" || e == "ISO-8859-1" || e == "WINDOWS-1252";
        } else if (h.key == "RELATIVE") {
            relative = upper(value) == "YES";
        } else if (h.key == "BPM") {
            // A repeated #BPM replaces the earlier one; after_bpm is the first byte after that
            // line and its line end.
            bpm_text = value;
            after_bpm = l.end + std::string(l.line_end).size();
            after_bpm_end = l.line_end;
        } else if (h.key == "GAP" && !gap_seen) {
            gap_seen = true;
            gap.written = value;
            gap.begin = h.value_begin;
            gap.end = h.value_end;
            double v = 0;
            gap.plain = read_song_number(value, v);
        }
    }
    // Only the title and audio names are converted; lyrics are never read.
    if (latin) {
        out.title = utf8_from_cp1252(out.title);
        mp3 = utf8_from_cp1252(mp3);
        audio = utf8_from_cp1252(audio);
    }
    // Newer files name the audio #AUDIO, and keep #MP3 for older games.
    u.music_name = audio.empty() ? mp3 : audio;
    u.music_tag = audio.empty() ? "#MP3" : "#AUDIO";
    double bpm = 0, gap_ms = 0;
    if (bpm_text.empty())
        fail("#BPM is missing or empty");
    else if (!read_song_number(bpm_text, bpm))
        fail("#BPM \"" + visible(bpm_text) + "\" is not a number");
    else if (!(bpm > 0))
        fail("#BPM is " + visible(bpm_text) + ": the tempo must be above 0");
    if (gap_seen && !gap.plain)
        fail("#GAP \"" + visible(gap.written) + "\" is not a number");
    else if (gap_seen)
        read_song_number(gap.written, gap_ms);
    // gap_ms stays 0 when #GAP is absent or unreadable, so only a readable gap can fail here.
    if (std::fabs(gap_ms) > MAX_OFFSET_SECONDS * 1000)
        fail("#GAP " + visible(gap.written) + " is beyond any music");
    if (u.music_name.empty())
        fail("#MP3 is missing or empty");
    // The notes: the last one's end is where the chart ends; "B" lines
    // change the tempo.
    double last = 0, base = 0;
    // last is in song beats and later becomes last_beat, the end of the next measure: 70 gives
    // floor(70/16)+1 = 5 measures, beat 20, and 64 also gives 20.
    std::vector<timing_entry> changes;
    // Resumes at the first non-header line and stops at "E", at the end, or at the first error.
    for (; i < lines.size() && error.empty(); ++i) {
        const text_line &l = lines[i];
        std::string text = trim(bytes.substr(l.begin, l.end - l.begin));
        if (text.empty())
            continue;
        char kind = text[0];
        if (kind == 'E')
            break;
        std::vector<std::string> words;
        // Only the first three words are split off; the rest of the line is not read.
        size_t at = 1;
        while (words.size() < 3) {
            while (at < text.size() && is_space(text[at]))
                ++at;
            if (at >= text.size())
                break;
            size_t e = at;
            while (e < text.size() && !is_space(text[e]))
                ++e;
            words.push_back(text.substr(at, e - at));
            at = e;
        }
        auto number_at = [&](size_t k, const char *what, double &v) {
            if (k < words.size() && read_song_number(words[k], v))
                return true;
            fail("line " + std::to_string(l.number) + ": the " + what + " \"" +
                 visible(k < words.size() ? words[k] : "") + "\" is not a number");
            return false;
        };
        double a = 0, b = 0;
        // For a note the end is beat plus length, shifted by base, and a negative length counts as
        // 0: ": 12 4" with base 0 ends at 16.
        if (kind == ':' || kind == '*' || kind == 'F' || kind == 'R' || kind == 'G') {
            if (number_at(0, "beat", a) && number_at(1, "length", b))
                last = std::max(last, base + a + std::max(b, 0.0));
        } else if (kind == '-') {
            // A line break's beat can also be the end. In relative files later beats count from
            // base, which moves by the second number when there is one, else by the first: "- 40
            // 36" moves base by 36.
            if (!number_at(0, "beat", a))
                continue;
            last = std::max(last, base + a);
            if (relative)
                base += words.size() > 1 && read_song_number(words[1], b) ? b : a;
        } else if (kind == 'B') {
            // Changes are stored in timing beats, a quarter of song beats: "B 8 200" at base 0
            // becomes beat 2 at 200 BPM.
            if (number_at(0, "beat", a) && number_at(1, "BPM", b)) {
                if (!(b > 0))
                    fail("line " + std::to_string(l.number) + ": a tempo change to " + num(b) +
                         " BPM");
                else
                    changes.push_back({(base + a) / 4, b});
            }
        }
    }
    // On error the unit carries only the message and no offset is recorded.
    if (!error.empty()) {
        u.error = error;
        out.units.push_back(u);
        return;
    }
    // A gap of 2500 ms puts the offset at -2.5 s.
    u.t.offset = -gap_ms / 1000;
    u.t.bpms.push_back({0, bpm});
    // A stable sort keeps file order for changes on one beat, so the later one overwrites the
    // earlier below.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const timing_entry &x, const timing_entry &y) { return x.beat < y.beat; });
    for (const timing_entry &c : changes) {
        if (c.beat <= 0) // from the start: it replaces the header's tempo
            u.t.bpms.front().value = c.value;
        else if (c.beat == u.t.bpms.back().beat)
            u.t.bpms.back().value = c.value;
        else
            u.t.bpms.push_back(c);
    }
    // The end of the measure (four beats) that holds the last note's end.
    u.last_beat = (std::floor(last / 4 / 4) + 1) * 4;
    if (!gap_seen) {
        // The game reads a missing #GAP as 0; a fix writes one after #BPM.
        gap.written = "0";
        gap.plain = true;
        // The new tag goes at the start of the line after #BPM and ends with #BPM's own line end;
        // if #BPM was the last line with no line end, a '\n' is put before "#GAP:" and nothing
        // after.
        gap.begin = gap.end = after_bpm;
        gap.before = std::string(after_bpm_end.empty() ? "\n" : "") + "#GAP:";
        gap.after = after_bpm_end;
    }
    out.offsets.push_back(gap);
    // out was reset at the start, so the gap just pushed is out.offsets[0].
    u.offset = 0;
    u.own_offset = true;
    u.offset_text = gap.written;
    out.units.push_back(u);
}
