#include "text/number.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips the digits from i on.
size_t digits_from(const std::string &t, size_t i)
{
    while (i < t.size() && is_digit(t[i]))
        ++i;
    return i;
}

// Whether `t` is written as a plain decimal: sign, digits and point (at
// least one digit), exponent.
bool plain_decimal(const std::string &t)
{
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    size_t whole = digits_from(t, i);
    size_t end = whole;
    bool any = whole > i;
    if (end < t.size() && t[end] == '.') {
        size_t fraction = digits_from(t, end + 1);
        any = any || fraction > end + 1;
        end = fraction;
    }
    if (!any)
        return false;
    if (end < t.size() && (t[end] == 'e' || t[end] == 'E')) {
        size_t k = end + 1;
        if (k < t.size() && (t[k] == '+' || t[k] == '-'))
            ++k;
        size_t exp_end = digits_from(t, k);
        if (exp_end == k)
            return false;
        end = exp_end;
    }
    return end == t.size();
}

} // namespace

bool read_number(const std::string &text, double &out)
{
    if (!plain_decimal(text))
        return false;
    // from_chars takes no '+'; what is left is a plain decimal either way.
    size_t from = !text.empty() && text[0] == '+' ? 1 : 0;
    double v = 0;
#if defined(__cpp_lib_to_chars)
    const char *begin = text.data() + from, *end = text.data() + text.size();
    std::from_chars_result r = std::from_chars(begin, end, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != end)
        return false;
#else
    // The browser's C++ library has no from_chars for doubles; its strtod
    // reads a plain decimal the same way (it has no locale to differ by).
    char *stop = nullptr;
    errno = 0;
    v = std::strtod(text.c_str() + from, &stop);
    if (stop != text.c_str() + text.size() || errno == ERANGE)
        return false;
#endif
    if (!std::isfinite(v))
        return false;
    out = v;
    return true;
}
