// Small text helpers shared by the whole program: case, white space, file
// name extensions.
#pragma once
#include <string>
#include <vector>

// format_number, which the pictures below the program use too.
#include "number_text.h"

// Space, tab, carriage return or line feed: the white space of simfiles.
bool is_space(char c);

// The text without the spaces, tabs and line ends around it.
std::string trim(const std::string &s);

// ASCII case changes; other bytes (Shift-JIS, UTF-8) stay as they are.
std::string lower(std::string s);
std::string upper(std::string s);

// Which of a folder's `names` is `want`: the exact name, or else the first
// that differs only in case, as the games find files named on Windows.
// -1 when none is.
int match_name(const std::vector<std::string> &names, const std::string &want);

// The extension of the path's file name in lower case, with its dot
// (".sm"), or "" when it has none.
std::string lower_extension(const std::string &path);

// The text as it may be shown on a terminal: control characters other than
// line feeds (escape sequences among them, also the C1 controls of UTF-8)
// are written out as "\x1b" and the like instead of acting on the terminal,
// and the marks that turn text right to left (U+202E and its kin) as
// "\u202e". Bytes that are not UTF-8 (a Shift-JIS title) are shown as
// U+FFFD, one each.
std::string visible(const std::string &s);

// A name or value from a file as it may stand within one line of output:
// as visible(), and its line feeds written out as "\x0a" too, so that it
// can neither split a line nor fake one.
std::string one_line(const std::string &s);

// How many columns the text takes on a terminal: East Asian wide and
// full-width characters two, combining marks none, others one (a byte that
// is not UTF-8 one too).
size_t display_width(const std::string &s);

// The text followed by spaces up to `width` columns (as display_width
// counts them); as it is when it is that wide already.
std::string pad_to(const std::string &s, size_t width);

// The text cut to its last `width` columns at most, whole characters only.
std::string last_columns(const std::string &s, size_t width);

// Bytes as base64 text (RFC 4648, with padding), for data: URIs.
std::string base64(const std::string &bytes);
