/*
 * Reads a song.ini line by line, keeping the title, artist and the first `delay` under a [song]
 * header, with the byte span of that delay's value so it can be rewritten in place. When there is
 * no delay line, `delay` is set up as an insertion instead: begin and end both sit just below the
 * first [song] header, and `before` and `after` wrap the new value. song_ini_delay_line builds
 * that inserted line with the file's own line ends.
 */
#include "formats/song_ini.h"

#include "text/number.h"
#include "text/text.h"

namespace {

// The file's line end: that of its first line, LF when it has none.
std::string line_end_of(const std::string &bytes)
{
    size_t nl = bytes.find('\n');
    // "a\r\nb" gives "\r\n"; a file without '\n', or whose first line ends in a bare LF, gives
    // "\n".
    return nl != std::string::npos && nl > 0 && bytes[nl - 1] == '\r' ? "\r\n" : "\n";
}

} // namespace

song_ini read_song_ini(const std::string &bytes)
{
    song_ini ini;
    bool in_song = false;
    // A UTF-8 byte order mark is skipped, so it never becomes part of the first key or header.
    size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < bytes.size()) {
        size_t nl = bytes.find('\n', at);
        size_t next = nl == std::string::npos ? bytes.size() : nl + 1;
        size_t end = nl == std::string::npos ? bytes.size() : nl;
        std::string line = trim(bytes.substr(at, end - at));
        size_t begin = at;
        at = next;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            // Any other section turns reading off until the next [song], in any case and with
            // inner spaces.
            in_song = lower(trim(line.substr(1, line.size() - 2))) == "song";
            if (in_song && !ini.song_section) {
                ini.song_section = true;
                ini.delay.begin = ini.delay.end = next; // a new delay line goes right below
            }
            continue;
        }
        // The '=' is looked for in the raw line; one found only on a later line (eq >= end) means
        // this line has none.
        size_t eq = bytes.find('=', begin);
        if (!in_song || eq == std::string::npos || eq >= end)
            continue;
        std::string key = lower(trim(bytes.substr(begin, eq - begin)));
        // The value is trimmed in the bytes themselves, so begin and end cover exactly the written
        // number that a rewrite replaces.
        size_t v = eq + 1, w = end;
        while (v < w && is_space(bytes[v]))
            ++v;
        while (w > v && is_space(bytes[w - 1]))
            --w;
        std::string value = bytes.substr(v, w - v);
        if (key == "name")
            ini.name = value;
        else if (key == "artist")
            ini.artist = value;
        else if (key == "delay" && !ini.has_delay) {
            ini.has_delay = true;
            ini.delay.written = value;
            ini.delay.begin = v;
            ini.delay.end = w;
            double ms = 0;
            if (value.empty())
                ini.error = "song.ini: its delay is empty";
            else if (!read_number(value, ms))
                ini.error = "song.ini: its delay \"" + visible(value) + "\" is not a number of milliseconds";
            else if (ms / 1000 > MAX_OFFSET_SECONDS || ms / 1000 < -MAX_OFFSET_SECONDS)
                ini.error = "song.ini: its delay of " + visible(value) + " ms is beyond any music";
            else
                ini.delay.plain = true;
        }
    }
    // With no delay line the offset reads as 0, and a rewrite inserts before + value + after at
    // begin, e.g. "delay = " + "38" + "\n".
    if (!ini.has_delay) {
        ini.delay.written = "0";
        ini.delay.plain = ini.song_section;
        ini.delay.before = song_ini_delay_line(bytes, ini.delay.begin, "");
        ini.delay.after = line_end_of(bytes);
        // `before` is built with an empty value and ends in the line end, which is moved into
        // `after` here.
        ini.delay.before.resize(ini.delay.before.size() - ini.delay.after.size());
    }
    if (!ini.song_section && ini.error.empty())
        ini.error = "song.ini has no [song] section";
    return ini;
}

std::string song_ini_delay_line(const std::string &bytes, size_t at, const std::string &value)
{
    std::string nl = line_end_of(bytes);
    std::string line = "delay = " + value + nl;
    // For "[song]" with no trailing newline, at is 6 and the result is "\ndelay = 38\n".
    if (at > 0 && at == bytes.size() && bytes[at - 1] != '\n')
        line = nl + line; // the [song] header is the last line, without a line end
    return line;
}
