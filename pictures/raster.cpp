#include "raster.h"

#include <algorithm>
#include <cmath>

#ifdef SYNCPROBE_PNG_ZLIB
#include <zlib.h>

namespace {
unsigned char *zlib_deflate(unsigned char *data, int size, int *out_size, int quality);
}
// The PNG's pixels are filtered by stb and deflated by zlib: stb's own
// deflate, searching hard for matches, took most of a report page's time.
#define STBIW_ZLIB_COMPRESS zlib_deflate
#endif
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace {

long le32(const unsigned char *p)
{
    return static_cast<long>(static_cast<int>(
        static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8 |
        static_cast<unsigned>(p[2]) << 16 | static_cast<unsigned>(p[3]) << 24));
}

#ifdef SYNCPROBE_PNG_ZLIB
// zlib at a fast level: on the maps, level 3 of unfiltered rows is about
// eight times as fast as stb's deflate and its files a sixth smaller
// (the flat frame around the raster is most of the picture).
const int PNG_DEFLATE_LEVEL = 3;

unsigned char *zlib_deflate(unsigned char *data, int size, int *out_size, int)
{
    uLongf length = compressBound(static_cast<uLong>(size));
    unsigned char *out = static_cast<unsigned char *>(STBIW_MALLOC(length));
    if (!out)
        return nullptr;
    if (compress2(out, &length, data, static_cast<uLong>(size), PNG_DEFLATE_LEVEL) != Z_OK) {
        STBIW_FREE(out);
        return nullptr;
    }
    *out_size = static_cast<int>(length);
    return out;
}

// Rows left unfiltered: deflate finds the frame's runs in them as well as
// in any filter's differences, without stb trying five filters a row.
const int PNG_FILTER = 0;
#else
const int PNG_FILTER = -1; // stb chooses for each row
#endif

} // namespace

raster::raster(int w, int h, rgb fill) : width(w), height(h)
{
    pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        pixels[i] = fill.r;
        pixels[i + 1] = fill.g;
        pixels[i + 2] = fill.b;
    }
}

void raster::blend(int x, int y, rgb c, double alpha)
{
    if (x < 0 || y < 0 || x >= width || y >= height || !(alpha > 0))
        return;
    alpha = std::min(alpha, 1.0);
    unsigned char *p = pixels.data() + (static_cast<size_t>(y) * width + x) * 3;
    const unsigned char to[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i)
        p[i] = static_cast<unsigned char>(std::lround(p[i] + (to[i] - p[i]) * alpha));
}

void raster::fill(int x, int y, int w, int h, rgb c)
{
    for (int j = std::max(y, 0); j < std::min(y + h, height); ++j)
        for (int i = std::max(x, 0); i < std::min(x + w, width); ++i) {
            unsigned char *p = pixels.data() + (static_cast<size_t>(j) * width + i) * 3;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
}

void raster::paste(const raster &from, int x, int y)
{
    for (int j = 0; j < from.height; ++j) {
        if (y + j < 0 || y + j >= height)
            continue;
        for (int i = 0; i < from.width; ++i) {
            if (x + i < 0 || x + i >= width)
                continue;
            const unsigned char *s = from.pixels.data() + (static_cast<size_t>(j) * from.width + i) * 3;
            unsigned char *d = pixels.data() + (static_cast<size_t>(y + j) * width + x + i) * 3;
            std::copy(s, s + 3, d);
        }
    }
}

bool raster_from_bmp(const unsigned char *bmp, int size, raster &out, std::string &error)
{
    error = "the map is not a 24-bit BMP";
    if (!bmp || size < 54 || bmp[0] != 'B' || bmp[1] != 'M' || bmp[28] != 24 || bmp[29] != 0)
        return false;
    long data = le32(bmp + 10), w = le32(bmp + 18), h = le32(bmp + 22);
    if (w <= 0 || h <= 0 || w > 100000 || h > 100000 || data < 54)
        return false;
    long stride = (3 * w + 3) & ~3L;
    if (data + stride * h > size)
        return false;
    // BMP rows run bottom-up in blue-green-red order.
    out = raster(static_cast<int>(w), static_cast<int>(h), rgb());
    for (long y = 0; y < h; ++y) {
        const unsigned char *src = bmp + data + stride * (h - 1 - y);
        unsigned char *dst = out.pixels.data() + static_cast<size_t>(y * w * 3);
        for (long x = 0; x < w; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    error.clear();
    return true;
}

bool png_from_raster(const raster &r, std::string &png, std::string &error)
{
    png.clear();
    auto append = [](void *context, void *bytes, int n) {
        static_cast<std::string *>(context)->append(static_cast<const char *>(bytes),
                                                    static_cast<size_t>(n));
    };
    // Set once, before any thread encodes, and only read afterwards.
    static const bool filter_set = (stbi_write_force_png_filter = PNG_FILTER, true);
    (void)filter_set;
    if (r.width <= 0 || r.height <= 0 ||
        !stbi_write_png_to_func(append, &png, r.width, r.height, 3, r.pixels.data(), r.width * 3)) {
        error = "cannot encode the PNG";
        return false;
    }
    return true;
}

namespace {

// A chunk's CRC: zlib's where the build has it, many times as fast as stb's
// byte by byte (a report folder's maps are all checked on every run).
unsigned long chunk_crc(const unsigned char *bytes, unsigned long length)
{
#ifdef SYNCPROBE_PNG_ZLIB
    return crc32(0, bytes, static_cast<uInt>(length));
#else
    return stbiw__crc32(const_cast<unsigned char *>(bytes), static_cast<int>(length));
#endif
}

} // namespace

bool png_is_whole(const std::string &png, int &width, int &height)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    const size_t size = png.size();
    if (size < 8 || png.compare(0, 8, signature, 8) != 0)
        return false;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(png.data());
    auto be32 = [&](size_t at) {
        return static_cast<unsigned long>(bytes[at]) << 24 | static_cast<unsigned long>(bytes[at + 1]) << 16 |
               static_cast<unsigned long>(bytes[at + 2]) << 8 | static_cast<unsigned long>(bytes[at + 3]);
    };
    size_t at = 8;
    bool first = true;
    while (size - at >= 12) {
        const unsigned long length = be32(at);
        if (length > size - at - 12 || length > 0x7ffffff0ul)
            return false;
        const size_t data = at + 8, end = data + length;
        // The checksum covers the chunk's type and data.
        if (chunk_crc(bytes + at + 4, length + 4) != be32(end))
            return false;
        const std::string type = png.substr(at + 4, 4);
        if (first) {
            if (type != "IHDR" || length != 13)
                return false;
            width = static_cast<int>(be32(data));
            height = static_cast<int>(be32(data + 4));
            first = false;
        }
        at = end + 4;
        if (type == "IEND")
            return at == size && width > 0 && height > 0;
    }
    return false;
}

std::string bmp_from_raster(const raster &r)
{
    const size_t stride = (3 * static_cast<size_t>(r.width) + 3) & ~static_cast<size_t>(3);
    const size_t size = 54 + stride * static_cast<size_t>(r.height);
    std::string bmp(size, '\0');
    auto put = [&](size_t at, unsigned long v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            bmp[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<unsigned long>(r.width), 4);
    put(22, static_cast<unsigned long>(r.height), 4); // positive: rows stored bottom-up
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, size - 54, 4);
    for (int y = 0; y < r.height; ++y) {
        const unsigned char *from = r.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(r.width) * 3;
        char *to = &bmp[54 + static_cast<size_t>(r.height - 1 - y) * stride];
        for (int x = 0; x < r.width; ++x) {
            to[3 * x] = static_cast<char>(from[3 * x + 2]);
            to[3 * x + 1] = static_cast<char>(from[3 * x + 1]);
            to[3 * x + 2] = static_cast<char>(from[3 * x]);
        }
    }
    return bmp;
}
