#include "music/expected_length.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "fixture.h"
#include "music/mp3_tag.h"

namespace {

void put(bytes &b, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void chunk(bytes &b, const char *id, const bytes &body, uint32_t declared)
{
    b.insert(b.end(), id, id + 4);
    put(b, declared, 4);
    b.insert(b.end(), body.begin(), body.end());
}

// A WAV file: fmt (format, channels, rate, block alignment), an optional fact
// chunk, and `present` bytes of a data chunk that declares `declared`.
bytes wav(unsigned format, unsigned channels, uint32_t rate, unsigned align, uint32_t declared,
          size_t present, long fact = -1)
{
    bytes fmt;
    put(fmt, format, 2);
    put(fmt, channels, 2);
    put(fmt, rate, 4);
    put(fmt, rate * align, 4);
    put(fmt, align, 2);
    put(fmt, align / channels * 8, 2);
    bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    chunk(b, "fmt ", fmt, 16);
    if (fact >= 0) {
        bytes f;
        put(f, static_cast<uint32_t>(fact), 4);
        chunk(b, "fact", f, 4);
    }
    chunk(b, "data", bytes(present, 0), declared);
    return b;
}

double seconds(const bytes &b) { return expected_seconds(b.data(), b.size()); }

const std::string OGG = std::string(CLI_FIXTURES) + "/../../../example/drums.ogg";
const double OGG_SECONDS = 888930.0 / 44100; // the stream's last granule position

} // namespace

TEST(ExpectedLength, WavFromTheDataSizeEvenWhenTheFileIsCut)
{
    EXPECT_DOUBLE_EQ(seconds(wav(1, 1, 8000, 2, 16000, 16000)), 1.0);
    EXPECT_DOUBLE_EQ(seconds(wav(1, 1, 8000, 2, 16000, 600)), 1.0);
    EXPECT_DOUBLE_EQ(seconds(wav(3, 2, 48000, 8, 96000, 0)), 0.25);
    EXPECT_DOUBLE_EQ(seconds(wav(2, 1, 22050, 256, 512, 512, 44100)), 2.0);
    EXPECT_TRUE(std::isnan(seconds(wav(2, 1, 22050, 256, 512, 512))));      // no fact chunk
    EXPECT_TRUE(std::isnan(seconds(wav(1, 1, 8000, 2, 0xFFFFFFFFu, 100)))); // streamed
    bytes no_data = wav(1, 1, 8000, 2, 16000, 0);
    no_data.resize(no_data.size() - 8);
    EXPECT_TRUE(std::isnan(seconds(no_data)));
}

TEST(ExpectedLength, OggFromTheLastIntactPage)
{
    bytes ogg = fixture_bytes(OGG);
    ASSERT_GT(ogg.size(), 10000u);
    EXPECT_NEAR(seconds(ogg), OGG_SECONDS, 1e-9);
    // Damage in the middle stops a decoder, not the bookkeeping.
    bytes damaged = ogg;
    for (size_t i = ogg.size() / 3; i < ogg.size() / 3 + 200; ++i)
        damaged[i] ^= 0x5A;
    EXPECT_NEAR(seconds(damaged), OGG_SECONDS, 1e-9);
    // A broken last page: the one before it counts.
    bytes broken_end = ogg;
    broken_end[ogg.size() - 5] ^= 0xFF;
    double before_last = seconds(broken_end);
    EXPECT_LT(before_last, OGG_SECONDS);
    EXPECT_GT(before_last, OGG_SECONDS - 5); // a page holds about two seconds here
    // A file cut in half knows only its first half.
    bytes half(ogg.begin(), ogg.begin() + static_cast<long>(ogg.size() / 2));
    EXPECT_LT(seconds(half), OGG_SECONDS * 0.6);
    bytes header_only(ogg.begin(), ogg.begin() + 40);
    EXPECT_TRUE(std::isnan(seconds(header_only)));
}

TEST(ExpectedLength, Mp3FromTheTagsFrameCount)
{
    bytes info = fixture_bytes(fixture_path("mp3/info.mp3"));
    mp3_timeline t = read_mp3_timeline(info.data(), info.size());
    EXPECT_DOUBLE_EQ(seconds(info), (t.frames + 1) * 1152.0 / 32000);
    EXPECT_NEAR(seconds(info), 10.0, 0.1);
    EXPECT_TRUE(std::isnan(seconds(fixture_bytes(fixture_path("mp3/notag.mp3")))));
    EXPECT_TRUE(std::isnan(seconds(bytes())));
}
