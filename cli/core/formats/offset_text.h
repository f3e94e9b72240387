// An offset number in a chart's text: how a new value is written in the
// file's own style, and the bytes with only the numbers changed.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// `value` written the way `like` is: the same sign habit ("+"), a leading
// zero or not, and as many decimals (at least 3, at most 6, and up to 4 as
// the value needs for a tenth of a millisecond).
std::string format_offset_like(const std::string &like, double value);

struct byte_edit {
    size_t begin, end; // bytes replaced
    std::string text;  // replacement
};

// The bytes with the edits applied (edits must not overlap).
std::string apply_edits(const std::string &bytes, std::vector<byte_edit> edits);
