/*
 * Writes the header of a new simfile with no notes: a version line for .ssc only, then title,
 * artist and music path passed through value(), and the offset and BPM texts exactly as given.
 */
#include "tempo/new_chart.h"

namespace {

// Backslash-escapes ';', ':', '#' and '\', and turns control bytes into spaces: "A;B\n" becomes
// "A\;B ".
std::string value(const std::string &text)
{
    std::string out;
    for (char c : text) {
        // Unsigned, so bytes of 0x80 and up count as high rather than negative and are kept.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == ';' || c == ':' || c == '#' || c == '\\')
            out += '\\';
        out += u < 0x20 || u == 0x7F ? ' ' : c;
    }
    return out;
}

} // namespace

std::string new_simfile_text(bool ssc, const std::string &music, const song_tags &tags,
                             const std::string &offset_text, const std::string &bpms_text)
{
    std::string out;
    if (ssc)
        out += "#VERSION:0.83;\n";
    out += "#TITLE:" + value(tags.title) + ";\n";
    out += "#ARTIST:" + value(tags.artist) + ";\n";
    out += "#MUSIC:" + value(music) + ";\n";
    out += "#OFFSET:" + offset_text + ";\n";
    out += "#BPMS:" + bpms_text + ";\n";
    out += "#STOPS:;\n";
    return out;
}
