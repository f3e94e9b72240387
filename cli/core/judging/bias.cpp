/*
 * Turns a --bias flag or a Pack.ini's SyncOffset line into a sync_target, and names and describes
 * a target for the reports. Both readers build the two named conventions through named(), then set
 * the source themselves. describe_target builds on target_name, which falls back to
 * convention_name for the named kinds.
 */
#include "judging/bias.h"

#include <cmath>

#include "text/number.h"
#include "text/text.h"

namespace {

// Gives the ITG target with ITG_BIAS_MS or the null one with 0 ms; source and where keep their
// defaults, so each caller sets the source.
sync_target named(bool itg)
{
    sync_target t;
    t.kind = itg ? target_kind::itg : target_kind::null;
    t.ms = itg ? ITG_BIAS_MS : 0;
    return t;
}

} // namespace

bool parse_bias(const std::string &text, sync_target &out, std::string &error)
{
    // Case and surrounding spaces are ignored before matching, so " ITG " reads as itg.
    std::string v = lower(trim(text));
    if (v == "null" || v == "itg") {
        out = named(v == "itg");
        out.source = bias_source::flag;
        return true;
    }
    // A trailing "ms" is dropped along with any spaces before it, so "4.5 ms" and "4.5ms" both
    // read as 4.5; a bare "ms" is too short to strip and then fails as a number.
    if (v.size() > 2 && v.compare(v.size() - 2, 2, "ms") == 0)
        v = trim(v.substr(0, v.size() - 2));
    double ms = 0;
    // The range is inclusive: -100 and 100 pass, 100.1 fails. The error quotes the text as given,
    // not the lowered one.
    if (!read_number(v, ms) || std::fabs(ms) > 100) {
        error = "--bias wants null, itg, or a number of milliseconds from -100 to 100 (such as "
                "4.5), not \"" + text + "\"";
        return false;
    }
    out.kind = target_kind::custom;
    out.ms = ms == 0 ? 0.0 : ms; // never "-0.0 ms"
    out.source = bias_source::flag;
    return true;
}

bool pack_ini_target(const std::string &text, sync_target &out)
{
    bool found = false;
    size_t at = 0;
    // Running while at <= size reads a last line that has no newline; a text ending in a newline
    // yields one final empty line, which has no '=' and is skipped.
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = trim(text.substr(at, nl - at));
        at = nl + 1;
        // A UTF-8 byte-order mark is stripped from any line, not only the first, before its key is
        // read.
        if (line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF &&
            static_cast<unsigned char>(line[1]) == 0xBB && static_cast<unsigned char>(line[2]) == 0xBF)
            line = trim(line.substr(3));
        size_t eq = line.find('=');
        // Lines without '=' are skipped before line[0] is read, so an empty line is never indexed;
        // lines starting with ';' or '#' are comments.
        if (eq == std::string::npos || line[0] == ';' || line[0] == '#')
            continue;
        if (lower(trim(line.substr(0, eq))) != "syncoffset")
            continue;
        std::string v = lower(trim(line.substr(eq + 1)));
        // A SyncOffset with any other value is passed over and leaves out as it was.
        if (v == "itg" || v == "null") {
            out = named(v == "itg");
            out.source = bias_source::pack_ini;
            found = true; // the last one counts, as in any ini reader
        }
    }
    return found;
}

const char *convention_name(target_kind k)
{
    switch (k) {
    case target_kind::null: return "null";
    case target_kind::itg: return "ITG";
    case target_kind::custom: return "custom";
    }
    // Reached only for a value outside the enum.
    return "custom";
}

std::string target_name(const sync_target &t)
{
    if (t.kind == target_kind::custom)
        return format_number("%+.1f ms", t.ms);
    return convention_name(t.kind);
}

std::string describe_target(const sync_target &t)
{
    std::string s = target_name(t);
    switch (t.kind) {
    case target_kind::itg: s += " (attacks 9 ms after the beats)"; break;
    case target_kind::null: s += " (attacks on the beats)"; break;
    case target_kind::custom: s += " after the beats"; break;
    }
    // A target whose source is none is reported as the default.
    if (t.source == bias_source::flag)
        s += ", from --bias";
    else if (t.source == bias_source::pack_ini)
        s += ", from " + t.where;
    else
        s += ", the default";
    return s;
}
