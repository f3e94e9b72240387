#include "formats/offset_text.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "text/text.h"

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
    std::string s = format_number(("%." + std::to_string(precision) + "f").c_str(), value);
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
