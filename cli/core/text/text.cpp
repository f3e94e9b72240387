/*
 * Byte-level string helpers: ASCII case and white space, and a small UTF-8 decoder that the
 * terminal helpers share. decode_at reads one code point at a time and gives a malformed byte as
 * itself with length 1, so every loop over a string moves at least one byte and always ends.
 * visible and one_line escape text through shown, display_width counts columns through columns_of,
 * and pad_to and last_columns build on display_width; base64 and match_name stand apart.
 */
#include "text/text.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "text/paths.h"

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower_extension(const std::string &path)
{
    // Only the name is looked at; nothing on disk is touched.
    return lower(utf8_of(fs_path(path).extension()));
}

namespace {

// The code point of the UTF-8 sequence at s[i] and its length in bytes;
// a byte that starts no valid sequence is itself, length 1, and not `valid`.
struct code_point {
    unsigned long value = 0;
    size_t length = 1;
    bool valid = false;
};

code_point decode_at(const std::string &s, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    code_point c;
    c.value = byte(i);
    if (c.value < 0x80) {
        c.valid = true;
        return c;
    }
    // Sequence length from the lead byte: 0xf0-0xf4 give four, 0xe0 and above three, 0xc2 and
    // above two, and continuation bytes or 0xc0-0xc1 give 0. Bytes 0xf5 and up land in the
    // three-byte case and are turned away by the next test, as is a sequence that would run past
    // the end.
    size_t n = c.value >= 0xf0 && c.value <= 0xf4 ? 4 : c.value >= 0xe0 ? 3 : c.value >= 0xc2 ? 2 : 0;
    if (n == 0 || c.value >= 0xf5 || i + n > s.size())
        return c;
    // The lead byte's payload bits: 0x7f >> n keeps 5, 4 or 3 bits for n = 2, 3, 4; C3 A9 gives
    // 0x03, then 0x03 << 6 | 0x29 = 0xe9.
    unsigned long v = c.value & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80)
            return c;
        v = v << 6 | (byte(i + k) & 0x3f);
    }
    // Overlong forms, values past the Unicode range and surrogates are turned away: E0 80 80
    // decodes to 0, below least[3] = 0x800, so its first byte is given alone and not valid.
    static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < least[n] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff))
        return c;
    c.value = v;
    c.length = n;
    c.valid = true;
    return c;
}

// Marks that change the direction of the text around them.
bool turns_direction(unsigned long v)
{
    return (v >= 0x202a && v <= 0x202e) || (v >= 0x2066 && v <= 0x2069) || v == 0x200e ||
           v == 0x200f || v == 0x061c;
}

bool in(unsigned long v, const unsigned long (*ranges)[2], size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (v >= ranges[i][0] && v <= ranges[i][1])
            return true;
    return false;
}

// Columns of one code point on a terminal.
size_t columns_of(unsigned long v)
{
    static const unsigned long none[][2] = {
        {0x0300, 0x036f}, {0x0483, 0x0489}, {0x0591, 0x05bd}, {0x0610, 0x061a}, {0x064b, 0x065f},
        {0x0e31, 0x0e31}, {0x0e34, 0x0e3a}, {0x0e47, 0x0e4e}, {0x1ab0, 0x1aff}, {0x1dc0, 0x1dff},
        {0x200b, 0x200f}, {0x202a, 0x202e}, {0x2060, 0x2064}, {0x2066, 0x206f}, {0x20d0, 0x20ff},
        {0x302a, 0x302d}, {0x3099, 0x309a}, {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f}, {0xfeff, 0xfeff},
        {0xe0100, 0xe01ef}};
    static const unsigned long wide[][2] = {
        {0x1100, 0x115f},   {0x2e80, 0x303e},   {0x3041, 0x33ff}, {0x3400, 0x4dbf},
        {0x4e00, 0x9fff},   {0xa000, 0xa4cf},   {0xa960, 0xa97f}, {0xac00, 0xd7a3},
        {0xf900, 0xfaff},   {0xfe10, 0xfe19},   {0xfe30, 0xfe6f}, {0xff00, 0xff60},
        {0xffe0, 0xffe6},   {0x1f300, 0x1f64f}, {0x1f900, 0x1f9ff}, {0x20000, 0x2fffd},
        {0x30000, 0x3fffd}};
    // none is checked first, so a code point listed in both tables takes 0 columns: 0x302a also
    // lies in wide's 0x2e80-0x303e and still counts 0.
    if (in(v, none, sizeof none / sizeof none[0]))
        return 0;
    return in(v, wide, sizeof wide / sizeof wide[0]) ? 2 : 1;
}

// "\x1b", "\u202e": a code point written out in hexadecimal.
std::string escaped(const char *prefix, unsigned long v, int digits)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = prefix;
    for (int k = digits - 1; k >= 0; --k)
        out += hex[v >> (4 * k) & 15];
    return out;
}

std::string shown(const std::string &s, bool keep_line_feeds)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        code_point c = decode_at(s, i);
        bool control = c.valid && ((c.value < 0x20 && !(c.value == '\n' && keep_line_feeds)) ||
                                   c.value == 0x7f);
        if (control)
            out += escaped("\\x", c.value, 2);
        else if (c.valid && ((c.value >= 0x80 && c.value <= 0x9f) || turns_direction(c.value)))
            out += escaped("\\u", c.value, 4);
        else if (!c.valid)
            out += "\xef\xbf\xbd"; // U+FFFD for a byte that is not UTF-8, as --json has it
        else
            out.append(s, i, c.length);
        // Moving by c.length copies a valid sequence whole and steps past a bad byte alone, so
        // each bad byte gives exactly one U+FFFD.
        i += c.length;
    }
    return out;
}

} // namespace

std::string visible(const std::string &s) { return shown(s, true); }

std::string one_line(const std::string &s) { return shown(s, false); }

size_t display_width(const std::string &s)
{
    size_t width = 0;
    for (size_t i = 0; i < s.size();) {
        code_point c = decode_at(s, i);
        width += c.valid ? columns_of(c.value) : 1;
        i += c.length;
    }
    return width;
}

std::string pad_to(const std::string &s, size_t width)
{
    size_t w = display_width(s);
    return w >= width ? s : s + std::string(width - w, ' ');
}

std::string last_columns(const std::string &s, size_t width)
{
    // The start of every character, then the latest start that fits.
    std::vector<size_t> starts;
    for (size_t i = 0; i < s.size(); i += decode_at(s, i).length)
        starts.push_back(i);
    size_t from = s.size(), taken = 0;
    // Walking back from the end, each step adds the width of one character (from is the start of
    // the one after it) and stops at the first that would overflow: "ab" followed by one wide
    // character, cut to width 3, keeps "b" and the wide one, 1 + 2 columns; cut to width 1 it
    // gives "".
    for (size_t k = starts.size(); k-- > 0;) {
        taken += display_width(s.substr(starts[k], from - starts[k]));
        if (taken > width)
            break;
        from = starts[k];
    }
    return s.substr(from);
}

std::string base64(const std::string &bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += digits[v >> 18];
        out += digits[v >> 12 & 63];
        out += digits[v >> 6 & 63];
        out += digits[v & 63];
    }
    // One or two bytes remain: two give three digits and one '=', one gives two digits and "==";
    // "M" (0x4d) gives v = 0x4d0000, digits 19 and 16, so "TQ==".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += digits[v >> 18];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

int match_name(const std::vector<std::string> &names, const std::string &want)
{
    // An exact match wins even when a case-only match comes earlier in the list; among case-only
    // matches the first in `names` is taken.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == want)
            return static_cast<int>(i);
    std::string folded = lower(want);
    for (size_t i = 0; i < names.size(); ++i)
        if (lower(names[i]) == folded)
            return static_cast<int>(i);
    return -1;
}
