#include "formats/offset_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text/number.h"
#include "text/text.h"

namespace {

bool is_number_char(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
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

} // namespace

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

std::string format_offset_like(const std::string &like, double value)
{
    bool plus = !like.empty() && like[0] == '+';
    size_t digits_at = (!like.empty() && (like[0] == '+' || like[0] == '-')) ? 1 : 0;
    size_t point = like.find('.');
    bool exponent = like.find_first_of("eE") != std::string::npos;
    bool leading_zero = true;
    int decimals = 3;
    if (!exponent && point != std::string::npos) {
        leading_zero = point > digits_at;
        // Beyond microseconds the digits would be noise of the measurement.
        decimals = std::min(6, std::max(3, static_cast<int>(like.size() - point - 1)));
    } else if (!exponent) {
        decimals = 0; // "0": whole seconds, decimals only as the value needs
    }
    // A tenth of a millisecond is as fine as a measurement goes.
    int precision = std::max(decimals, 4);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", precision, value);
    std::string s = buf;
    // Drop the decimals beyond the file's own that are zero.
    size_t dot = s.find('.');
    size_t keep = dot + 1 + static_cast<size_t>(decimals);
    while (s.size() > keep && s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1); // no "-0.000"
    if (plus && s[0] != '-')
        s.insert(0, "+");
    size_t sign = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (!leading_zero && s.compare(sign, 2, "0.") == 0)
        s.erase(sign, 1);
    return s;
}

std::string apply_edits(const std::string &bytes, std::vector<byte_edit> edits)
{
    std::sort(edits.begin(), edits.end(),
              [](const byte_edit &a, const byte_edit &b) { return a.begin < b.begin; });
    std::string out;
    size_t at = 0;
    for (const byte_edit &e : edits) {
        out.append(bytes, at, e.begin - at);
        out += e.text;
        at = e.end;
    }
    out.append(bytes, at, std::string::npos);
    return out;
}
