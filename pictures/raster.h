// An RGB picture in memory: read from the library's BMP, drawn on, and
// written as PNG.
#pragma once
#include <string>
#include <vector>

struct rgb {
    unsigned char r = 0, g = 0, b = 0;
};

struct raster {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels; // rows top down, three bytes a pixel

    raster() = default;
    raster(int w, int h, rgb fill);
    // Blends `c` over the pixel with coverage `alpha` (0 .. 1); outside: nothing.
    void blend(int x, int y, rgb c, double alpha);
    void fill(int x, int y, int w, int h, rgb c);
    // Copies `from` with its top left corner at (x, y), pixel for pixel.
    void paste(const raster &from, int x, int y);
};

// The pixels of a complete 24-bit bottom-up BMP. False with a reason when it
// is not one.
bool raster_from_bmp(const unsigned char *bmp, int size, raster &out, std::string &error);

// The bytes of a complete 24-bit bottom-up BMP file of the picture.
std::string bmp_from_raster(const raster &r);

// The bytes of a PNG file of the picture.
bool png_from_raster(const raster &r, std::string &png, std::string &error);

// Whether `png` is a PNG file whole to its end: the signature, then chunks
// whose lengths and checksums hold, the header first, the end chunk last
// and nothing after it (a file cut short anywhere is not). Its size in
// `width` and `height` when it is. The pixels are not decoded.
bool png_is_whole(const std::string &png, int &width, int &height);
