// The map as a 24-bit BMP file: in memory, owned by the song, or written to a
// file named by a UTF-8 path.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>

#include "map.h"
#include "open_utf8.h"

namespace {

const int HEADER_SIZE = 54; // 14-byte file header + 40-byte information header

// Bytes of one pixel row: 3 per pixel, padded to a multiple of 4.
int64_t row_stride(int width)
{
    return (3 * (int64_t)width + 3) & ~(int64_t)3;
}

// Size of the whole BMP file, or 0 when it does not fit the signed 32-bit
// size that the header and the result carry. Checked by division, so that
// no product can overflow whatever the two sizes are.
int file_size(int width, int height)
{
    int64_t stride = row_stride(width);
    if (stride > (INT_MAX - HEADER_SIZE) / height)
        return 0;
    return (int)(HEADER_SIZE + stride * height);
}

void put16(unsigned char *at, int value)
{
    at[0] = (unsigned char)(value & 0xff);
    at[1] = (unsigned char)((value >> 8) & 0xff);
}

void put32(unsigned char *at, int value)
{
    uint32_t v = (uint32_t)value;
    for (int i = 0; i < 4; i++)
        at[i] = (unsigned char)((v >> (8 * i)) & 0xff);
}

} // namespace

int sp_map_bmp(sp_song *song, int width, int height, const unsigned char **bmp)
{
    if (!song || song->choice_count <= 0 || width <= 0 || height <= 0)
        return 0;
    // A map whose file size cannot be told in the result is refused before
    // anything is allocated; the raster is smaller than the file, so it fits
    // too.
    int size = file_size(width, height);
    if (size == 0)
        return 0;
    unsigned char *raster = draw_map(song, width, height);
    if (!raster)
        return 0;

    free(song->bitmap);
    song->bitmap = (unsigned char *)calloc((size_t)size, 1);
    unsigned char *file = song->bitmap;
    if (!file) {
        free(raster);
        return 0;
    }

    int stride = (int)row_stride(width);
    file[0] = 'B';
    file[1] = 'M';
    put32(file + 2, size);
    put32(file + 10, HEADER_SIZE);
    put32(file + 14, 40);
    put32(file + 18, width);
    put32(file + 22, height); // positive: rows stored bottom-up
    put16(file + 26, 1);
    put16(file + 28, 24);
    put32(file + 34, size - HEADER_SIZE);

    for (int y = 0; y < height; y++) {
        const unsigned char *from = raster + (size_t)y * (size_t)width * 3;
        unsigned char *to =
            file + HEADER_SIZE + (size_t)(height - 1 - y) * (size_t)stride;
        for (int x = 0; x < width; x++) {
            to[3 * x] = from[3 * x + 2];     // blue
            to[3 * x + 1] = from[3 * x + 1]; // green
            to[3 * x + 2] = from[3 * x];     // red
        }
    }
    free(raster);
    if (bmp)
        *bmp = file;
    return size;
}

int sp_map_bmp_file(sp_song *song, int width, int height, const char *path)
{
    const unsigned char *bytes = NULL;
    int size = sp_map_bmp(song, width, height, &bytes);
    if (size == 0)
        return -1;
    FILE *file = open_utf8(path, "wb");
    if (!file)
        return -1;
    size_t written = fwrite(bytes, 1, (size_t)size, file);
    // The tail of the write may sit in the stream's buffer until the close;
    // a close that fails has lost it, so the file is not complete.
    int closed = fclose(file);
    return written == (size_t)size && closed == 0 ? 0 : -1;
}
