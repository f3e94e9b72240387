/*
 * Builds measured songs by writing their fields directly, and reads back the BMP that sp_map_bmp
 * draws. hand_song gives a zeroed song, and the set_ functions replace one array each. Each set_
 * function frees the array it replaces, so it may be called again on the same song. map_of hands
 * the drawn bytes to read_bmp, and Bmp::rgb then finds pixels through the stride and height it
 * stored.
 */
#include "map_song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

sp_song *hand_song(double seconds)
{
    // Zeroing leaves every pointer null and every count 0, so the first set_beats or
    // set_local_offsets frees nothing.
    sp_song *song = static_cast<sp_song *>(calloc(1, sizeof(sp_song)));
    song->sample_rate = 1000;
    // For example, 2.5 s gives 2500 samples at the fixed rate of 1000.
    song->sample_count = static_cast<int>(std::lround(seconds * 1000));
    return song;
}

void set_choices(sp_song *song, const std::vector<double> &shifts_ms)
{
    song->choice_count = static_cast<int>(shifts_ms.size());
    for (size_t i = 0; i < shifts_ms.size(); i++) {
        choice c = {};
        c.shift_ms = shifts_ms[i];
        c.strength = 1.0;
        song->choices[i] = c;
    }
}

void set_beats(sp_song *song, const std::vector<double> &times,
               const std::vector<std::vector<float>> &profiles)
{
    free(song->beats);
    free(song->profiles);
    size_t n = times.size();
    // One spare entry keeps the blocks non-empty even with no beats; profile b fills floats b *
    // 201 to b * 201 + 200.
    song->beats = static_cast<double *>(malloc((n + 1) * sizeof(double)));
    song->profiles = static_cast<float *>(calloc((n + 1) * 201, sizeof(float)));
    for (size_t b = 0; b < n; b++) {
        song->beats[b] = times[b];
        EXPECT_EQ(profiles[b].size(), 201u);
        memcpy(song->profiles + b * 201, profiles[b].data(), 201 * sizeof(float));
    }
    song->beat_count = static_cast<int>(n);
}

void set_local_offsets(sp_song *song, const std::vector<local_offset> &list)
{
    free(song->local_offset_list);
    song->local_offset_list =
        static_cast<local_offset *>(malloc((list.size() + 1) * sizeof(local_offset)));
    if (!list.empty())
        memcpy(song->local_offset_list, list.data(), list.size() * sizeof(local_offset));
    song->local_offset_count = static_cast<int>(list.size());
}

std::vector<float> flat_profile(float value)
{
    return std::vector<float>(201, value);
}

std::vector<float> spike_profile(int k)
{
    std::vector<float> p(201, 0.0f);
    p[k] = 1.0f;
    return p;
}

namespace {
int le32(const unsigned char *p)
{
    return static_cast<int>(static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8 |
                            static_cast<unsigned>(p[2]) << 16 |
                            static_cast<unsigned>(p[3]) << 24);
}
} // namespace

std::array<int, 3> Bmp::rgb(int x, int y) const
{
    // The 54 bytes skipped are the header; rows are stored bottom-up, so y = 0 is the last stored
    // row, and each pixel is stored blue, green, red, which is why the bytes are returned
    // reversed.
    size_t at = 54 + static_cast<size_t>(height - 1 - y) * stride + 3 * static_cast<size_t>(x);
    return {bytes[at + 2], bytes[at + 1], bytes[at]};
}

Bmp read_bmp(const unsigned char *bytes, int size)
{
    Bmp bmp;
    EXPECT_GE(size, 54);
    if (size < 54)
        return bmp;
    bmp.bytes.assign(bytes, bytes + size);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(le32(bytes + 10), 54);
    bmp.width = le32(bytes + 18);
    bmp.height = le32(bytes + 22);
    // Rows are padded to whole 4-byte groups: width 10 gives 30 bytes, rounded up to a stride of
    // 32.
    bmp.stride = (3 * bmp.width + 3) / 4 * 4;
    EXPECT_EQ(size, 54 + bmp.height * bmp.stride);
    return bmp;
}

Bmp map_of(sp_song *song, int width, int height)
{
    const unsigned char *bytes = nullptr;
    // The returned size and the bytes pointer come back together; read_bmp copies the bytes, so
    // the Bmp does not depend on that pointer afterwards.
    int size = sp_map_bmp(song, width, height, &bytes);
    EXPECT_GT(size, 0) << width << " x " << height;
    if (size <= 0)
        return Bmp();
    return read_bmp(bytes, size);
}
