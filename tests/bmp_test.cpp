// The map as a BMP file: header, row layout, the sizes that are refused, the
// song's ownership of the buffer, and writing it to a path.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "failing_alloc.h"
#include "map_song.h"
#include "test_song.h"

namespace {

int le32(const unsigned char *p)
{
    return static_cast<int>(static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8 |
                            static_cast<unsigned>(p[2]) << 16 |
                            static_cast<unsigned>(p[3]) << 24);
}
int le16(const unsigned char *p) { return p[0] | p[1] << 8; }

// Paths are UTF-8, as the library takes them (a plain std::string would go
// through the ANSI code page on Windows).
bool exists(const std::string &path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::u8path(path), ec);
}

std::vector<unsigned char> read_file(const std::string &path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// A measured song whose choice lines lie off the image, unless given.
sp_song *mapped_song(std::vector<double> shifts = {-100.0, -100.0})
{
    sp_song *song = hand_song(8);
    set_choices(song, shifts);
    return song;
}

TEST(BmpFile, HeaderStrideAndPadding)
{
    struct Case {
        int width, height, stride, size;
    } cases[] = {
        {1, 120, 4, 534}, {5, 2, 16, 86}, {4, 3, 12, 90}, {1, 1, 4, 58}, {600, 120, 1800, 216054},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        sp_song *song = mapped_song();
        const unsigned char *b = nullptr;
        ASSERT_EQ(sp_map_bmp(song, c.width, c.height, &b), c.size);
        ASSERT_EQ(b, song->bitmap);
        EXPECT_EQ(b[0], 0x42);
        EXPECT_EQ(b[1], 0x4D);
        EXPECT_EQ(le32(b + 2), c.size);
        EXPECT_EQ(le32(b + 6), 0); // both reserved fields
        EXPECT_EQ(le32(b + 10), 54);
        EXPECT_EQ(le32(b + 14), 40);
        EXPECT_EQ(le32(b + 18), c.width);
        EXPECT_EQ(le32(b + 22), c.height);
        EXPECT_EQ(le16(b + 26), 1);
        EXPECT_EQ(le16(b + 28), 24);
        EXPECT_EQ(le32(b + 30), 0);
        EXPECT_EQ(le32(b + 34), c.height * c.stride);
        for (int at = 38; at < 54; at += 4)
            EXPECT_EQ(le32(b + at), 0) << "offset " << at;
        for (int row = 0; row < c.height; row++) {
            const unsigned char *r = b + 54 + row * c.stride;
            EXPECT_GE(r[0], 18) << "row " << row; // every pixel is drawn
            for (int pad = 3 * c.width; pad < c.stride; pad++)
                ASSERT_EQ(r[pad], 0) << "row " << row << " byte " << pad;
        }
        sp_free(song);
    }
}

TEST(BmpFile, RowsBottomUpPixelsBlueGreenRed)
{
    // A choice at +100 ms dashes the top row: columns 14 to 18 and 23 to 25.
    sp_song *song = mapped_song({100.0, -100.0});
    const unsigned char *b = nullptr;
    ASSERT_EQ(sp_map_bmp(song, 40, 120, &b), 54 + 120 * 120);
    const int stride = 120;
    const unsigned char *top = b + 54 + 119 * stride;
    for (int x = 0; x < 40; x++) {
        bool dash = (x >= 14 && x <= 18) || (x >= 23 && x <= 25);
        EXPECT_EQ(top[3 * x], dash ? 38 : 18) << x;
        EXPECT_EQ(top[3 * x + 1], dash ? 155 : 18) << x;
        EXPECT_EQ(top[3 * x + 2], dash ? 231 : 18) << x;
    }
    for (int i = 0; i < 3 * 40; i++)
        EXPECT_EQ(b[54 + i], 18) << i; // the bottom row comes first
    sp_free(song);
}

TEST(BmpFile, RefusedRequestsChangeNothingAndAllocateNothing)
{
    sp_song *song = mapped_song();
    const unsigned char *first = nullptr;
    ASSERT_GT(sp_map_bmp(song, 3, 3, &first), 0);
    sp_song *unmeasured = hand_song(8);

    struct Case {
        sp_song *song;
        int width, height;
    } cases[] = {
        {nullptr, 10, 10},
        {unmeasured, 10, 10},
        {song, 0, 10},
        {song, 10, 0},
        {song, -1, 10},
        {song, 10, -5},
        {song, INT_MIN, INT_MIN},
        {song, 65536, 65536},
        {song, INT_MAX, INT_MAX},
        {song, INT_MAX, 1},
        {song, 1, INT_MAX},
        {song, 715827865, 1},     // 54 + 2147483596 bytes
        {song, 1, (INT_MAX - 54) / 4 + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const unsigned char *out = reinterpret_cast<const unsigned char *>(&c);
        failing_alloc::reset();
        EXPECT_EQ(sp_map_bmp(c.song, c.width, c.height, &out), 0);
        EXPECT_EQ(failing_alloc::attempts(), 0);
        EXPECT_EQ(out, reinterpret_cast<const unsigned char *>(&c));
        EXPECT_EQ(song->bitmap, first);
    }
    EXPECT_EQ(unmeasured->bitmap, nullptr);

    // The largest sizes whose file size fits are tried: 54 + 2147483592 and
    // 54 + 4 * 536870898 bytes. Here the raster is refused by the allocator.
    for (auto size : {std::pair<int, int>{715827864, 1}, {1, (INT_MAX - 54) / 4}}) {
        failing_alloc::reset();
        failing_alloc::fail_larger_than(1 << 20);
        EXPECT_EQ(sp_map_bmp(song, size.first, size.second, &first), 0);
        EXPECT_EQ(failing_alloc::attempts(), 1);
        failing_alloc::reset();
        EXPECT_EQ(song->bitmap, first);
    }
    sp_free(unmeasured);
    sp_free(song);
}

TEST(BmpFile, AllocationsNeverExceedTheFileAndFailuresLeaveNoBitmap)
{
    sp_song *song = mapped_song();
    const unsigned char *out = nullptr;

    // Neither the raster nor the file takes more than the file's size.
    failing_alloc::fail_larger_than(216054);
    EXPECT_EQ(sp_map_bmp(song, 600, 120, &out), 216054);
    failing_alloc::reset();
    const unsigned char *kept = out;

    {   // The raster fails: nothing changes.
        failing_alloc::Scope fail(0);
        EXPECT_EQ(sp_map_bmp(song, 600, 120, &out), 0);
    }
    EXPECT_EQ(song->bitmap, kept);
    EXPECT_EQ(out, kept);

    {   // The file buffer fails: the old one is gone, the new one missing.
        failing_alloc::Scope fail(1);
        EXPECT_EQ(sp_map_bmp(song, 600, 120, &out), 0);
    }
    EXPECT_EQ(song->bitmap, nullptr);
    EXPECT_EQ(out, kept);

    ASSERT_EQ(sp_map_bmp(song, 5, 2, &out), 86);
    EXPECT_EQ(out, song->bitmap);
    sp_free(song);
}

TEST(BmpFile, ASecondMapReplacesTheFirst)
{
    sp_song *song = mapped_song();
    const unsigned char *first = nullptr, *second = nullptr;
    ASSERT_EQ(sp_map_bmp(song, 5, 2, &first), 86);
    ASSERT_EQ(sp_map_bmp(song, 1, 120, &second), 534);
    EXPECT_EQ(song->bitmap, second);
    EXPECT_EQ(le32(second + 18), 1);
    EXPECT_EQ(le32(second + 22), 120);
    sp_free(song);
}

TEST(BmpFileOutput, WritesTheWholeMapToAUtf8Path)
{
    sp_song *song = mapped_song({20.0});
    std::string path = scratch_dir() + "/carte-\xc3\xa9t\xc3\xa9.bmp";
    std::remove(path.c_str());
    ASSERT_EQ(sp_map_bmp_file(song, 40, 30, path.c_str()), 0);
    ASSERT_NE(song->bitmap, nullptr);
    std::vector<unsigned char> written = read_file(path);
    ASSERT_EQ(written.size(), 54u + 30 * 120);
    EXPECT_EQ(written, std::vector<unsigned char>(song->bitmap, song->bitmap + written.size()));
    std::remove(path.c_str());
    sp_free(song);
}

TEST(BmpFileOutput, FailuresReportMinusOne)
{
    // A directory that does not exist: the new map stays in the song.
    sp_song *song = mapped_song();
    const unsigned char *old = nullptr;
    ASSERT_EQ(sp_map_bmp(song, 5, 2, &old), 86);
    std::string missing = scratch_dir() + "/no-such-directory/map.bmp";
    EXPECT_EQ(sp_map_bmp_file(song, 1, 120, missing.c_str()), -1);
    ASSERT_NE(song->bitmap, nullptr);
    EXPECT_EQ(le32(song->bitmap + 2), 534);
    EXPECT_FALSE(exists(missing));

    // A song without choices: no map, no file.
    sp_song *unmeasured = hand_song(8);
    std::string none = scratch_dir() + "/unmeasured.bmp";
    std::remove(none.c_str());
    EXPECT_EQ(sp_map_bmp_file(unmeasured, 10, 10, none.c_str()), -1);
    EXPECT_FALSE(exists(none));
    EXPECT_EQ(sp_map_bmp_file(nullptr, 10, 10, none.c_str()), -1);
    EXPECT_FALSE(exists(none));

    // A device that takes no bytes: the small file waits in the stream's
    // buffer and is lost when it is closed.
    if (exists("/dev/full")) {
        EXPECT_EQ(sp_map_bmp_file(song, 5, 2, "/dev/full"), -1);
    }
    EXPECT_EQ(sp_map_bmp_file(song, 5, 2, nullptr), -1);
    sp_free(unmeasured);
    sp_free(song);
}

} // namespace
