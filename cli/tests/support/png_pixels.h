// The pixels of a PNG the program made, decoded with stb_image.
#pragma once
#include <string>
#include <vector>

struct rgb_pixel {
    unsigned char r = 0, g = 0, b = 0;
    bool operator==(const rgb_pixel &o) const { return r == o.r && g == o.g && b == o.b; }
};

struct png_pixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb; // rows top down
    rgb_pixel at(int x, int y) const
    {
        const unsigned char *p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
        return {p[0], p[1], p[2]};
    }
};

// Empty (0 x 0) when the bytes are not a PNG.
png_pixels decode_png(const std::string &bytes);
