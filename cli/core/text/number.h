// The one way the program reads a number from a chart or the command line.
#pragma once
#include <string>

// A plain decimal number and nothing else: an optional sign ("+" or "-"),
// digits with an optional decimal point (".5" and "5." too), and an optional
// exponent ("1e-3"), as the games' own reading turns into the same value.
// No white space, no hexadecimal, no "nan" or "inf", nothing after it, and
// the value must be finite. Leaves `out` alone and returns false otherwise;
// the caller's message names the tag or option it came from.
bool read_number(const std::string &text, double &out);
