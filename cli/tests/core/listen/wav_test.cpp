// The listening file as WAV: a plain 16-bit stereo file that the library
// (and any player) reads back sample for sample.
#include <gtest/gtest.h>

#include <cstring>

#include <syncprobe.h>

#include "listen/wav.h"

TEST(ListenWav, TheLibraryReadsBackEverySample)
{
    stereo_pcm pcm;
    pcm.rate = 22050;
    for (int i = 0; i < 22050; ++i) {
        // Stepping by 37 modulo 20000 and then shifting keeps every value within -10000..9999.
        // Both channels get the same value.
        int16_t v = static_cast<int16_t>((i * 37) % 20000 - 10000);
        pcm.samples.push_back(v);
        pcm.samples.push_back(v);
    }
    std::string bytes, error;
    ASSERT_TRUE(wav_bytes(pcm, bytes, error)) << error;
    // A 44-byte header, then 4 bytes per frame: two channels of two bytes each.
    ASSERT_EQ(bytes.size(), 44u + 22050u * 4);
    EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(bytes.compare(8, 8, "WAVEfmt "), 0);
    EXPECT_EQ(bytes.compare(36, 4, "data"), 0);
    // Byte 22 is the low byte of the fmt chunk's channel count.
    EXPECT_EQ(static_cast<unsigned char>(bytes[22]), 2); // channels

    sp_song *song = sp_decode(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(sp_error(song), nullptr) << sp_error(song);
    EXPECT_EQ(sp_rate(song), 22050);
    int count = 0;
    const float *samples = sp_samples(song, &count);
    ASSERT_EQ(count, 22050);
    for (int i = 0; i < count; ++i)
        ASSERT_NEAR(samples[i] * 32768.0, pcm.samples[2 * static_cast<size_t>(i)], 1.0) << i;
    sp_free(song);
}
