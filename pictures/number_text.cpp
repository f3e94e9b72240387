/*
 * Formats numbers into strings of whatever length, and seconds as m:ss clock text.
 */
#include "number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string format_number(const char *format, double v)
{
    char buf[80];
    int n = std::snprintf(buf, sizeof buf, format, v);
    if (n < 0)
        return "";
    if (static_cast<size_t>(n) < sizeof buf)
        return std::string(buf, static_cast<size_t>(n));
    // Too long for buf: n is the full length, so a second pass writes n + 1 bytes and drops the
    // terminator.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&out[0], out.size(), format, v);
    out.pop_back();
    return out;
}

std::string clock_text(double seconds)
{
    // 95.4 s rounds to 95, giving 1:35.
    long s = std::lround(std::max(0.0, seconds));
    return std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60);
}
