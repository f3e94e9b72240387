// Reading UTF-8 text, which titles and paths from old packs often are not.
#pragma once
#include <string>
#include <vector>

// The characters of UTF-8 text; a byte that does not start a valid
// character gives U+FFFD. `valid` (when given) tells whether all were valid.
std::vector<unsigned> utf8_characters(const std::string &text, bool *valid = nullptr);

// The text as valid UTF-8: every byte that does not start a valid character
// replaced by U+FFFD.
std::string utf8_replaced(const std::string &text);
