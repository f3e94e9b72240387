/*
 * Turns the library's 24-bit BMP map into the bytes of a PNG file. It checks the BMP header and
 * copies the pixel rows into a top-down RGB buffer. It then hands that buffer to stb_image_write,
 * whose output callback appends each encoded chunk to the caller's string.
 */
#include "png.h"

#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace {

// Reads a little-endian 32-bit value from four bytes, built up in unsigned so the shifts stay well
// defined.
int le32(const unsigned char *p)
{
    return static_cast<int>(static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8 |
                            static_cast<unsigned>(p[2]) << 16 | static_cast<unsigned>(p[3]) << 24);
}

} // namespace

bool png_from_bmp(const unsigned char *bmp, int size, std::string &png, std::string &error)
{
    // A 24-bit BMP has at least the 14-byte file header plus the 40-byte info header. Byte 28 is
    // the low byte of the bits-per-pixel field.
    if (!bmp || size < 54 || bmp[0] != 'B' || bmp[1] != 'M' || bmp[28] != 24) {
        error = "the map is not a 24-bit BMP";
        return false;
    }
    // Offset 10 holds where the pixel data starts, and offsets 18 and 22 hold the width and
    // height. A negative height, which a BMP uses for top-down rows, is rejected below.
    int data = le32(bmp + 10), w = le32(bmp + 18), h = le32(bmp + 22);
    // Each row is padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to 16.
    long stride = (3L * w + 3) & ~3L;
    // All rows must lie inside the given bytes. For example, data 54, stride 16 and h 3 need a
    // size of at least 102.
    if (w <= 0 || h <= 0 || data + stride * h > size) {
        error = "the map is not a 24-bit BMP";
        return false;
    }
    // BMP rows run bottom-up in blue-green-red order; PNG top-down in RGB.
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (int y = 0; y < h; ++y) {
        // Output row y comes from file row h-1-y, because the file stores the bottom row first.
        const unsigned char *src = bmp + data + stride * (h - 1 - y);
        unsigned char *dst = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 3;
        for (int x = 0; x < w; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    png.clear();
    // A lambda with no captures converts to the plain function pointer stb expects. The png string
    // travels through the context pointer.
    auto append = [](void *context, void *bytes, int n) {
        static_cast<std::string *>(context)->append(static_cast<const char *>(bytes),
                                                    static_cast<size_t>(n));
    };
    // The row stride is w*3 because the RGB buffer has no padding.
    if (!stbi_write_png_to_func(append, &png, w, h, 3, rgb.data(), w * 3)) {
        error = "cannot encode the PNG";
        return false;
    }
    return true;
}
