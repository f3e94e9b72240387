// The library's BMP map as a PNG image.
#pragma once
#include <string>

// Converts a complete 24-bit bottom-up BMP (as sp_map_bmp makes it) to the
// bytes of a PNG file. Returns false with a reason on failure.
bool png_from_bmp(const unsigned char *bmp, int size, std::string &png, std::string &error);
