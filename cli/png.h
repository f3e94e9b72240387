// Writing the library's BMP map as a PNG file.
#pragma once
#include <string>

// Converts a complete 24-bit bottom-up BMP (as sp_map_bmp makes it) to PNG
// at `path`. Returns false with a reason on failure.
bool write_png_from_bmp(const unsigned char *bmp, int size, const std::string &path,
                        std::string &error);
