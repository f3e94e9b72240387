// Numbers and times as people read them, for the pictures and for every
// report above them: one formatter, so that no caller picks a buffer size.
#pragma once
#include <string>

// One number put into a printf format ("%+.1f ms"), whatever its length.
std::string format_number(const char *format, double v);

// Minutes and seconds, "1:32" (rounded to the second; nothing below 0:00).
std::string clock_text(double seconds);
