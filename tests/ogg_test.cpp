// The Ogg Vorbis front end: files made by oggenc decode to their rate and
// length and to the channel mean of the reference decoder's output; foreign,
// cut and empty streams are refused with their own texts; memory running out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode.h"
#include "failing_alloc.h"
#include "test_song.h"

namespace {

const int UNSET = -12345;

struct ogg_result {
    std::string error;  // empty: success
    std::vector<float> samples;
    int rate = UNSET;
};

// Decodes from a block of exactly the file's size.
ogg_result decode_ogg(const std::vector<unsigned char> &file)
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[file.empty() ? 1 : file.size()]);
    if (!file.empty())
        memcpy(copy.get(), file.data(), file.size());
    sample_buffer buffer = {nullptr, 0, 0};
    ogg_result out;
    const char *error = sp_decode_ogg(copy.get(), static_cast<int>(file.size()), &buffer, &out.rate);
    out.error = error ? error : "";
    out.samples.assign(buffer.data, buffer.data + buffer.count);
    free(buffer.data);
    return out;
}

TEST(Ogg, DecodesToTheRateLengthAndChannelMeanOfTheReference)
{
    struct {
        const char *name;
        int rate, channels;
        size_t frames;  // what oggenc was given
    } cases[] = {
        {"mono", 22050, 1, 6615},
        {"stereo", 44100, 2, 4410},
        {"six", 8000, 6, 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = std::string("ogg/") + c.name;
        const ogg_result d = decode_ogg(read_fixture(base + ".ogg"));
        const std::vector<unsigned char> raw = read_fixture(base + ".s16");
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.rate, c.rate);
        ASSERT_EQ(raw.size(), c.frames * 2 * c.channels);
        ASSERT_EQ(d.samples.size(), c.frames);

        // The reference is libvorbis rounded to 16 bits; the two decoders
        // agree far closer than the codec's own error.
        double worst = 0, level = 0;
        for (size_t f = 0; f < c.frames; f++) {
            double mean = 0;
            for (int ch = 0; ch < c.channels; ch++) {
                const size_t at = (f * c.channels + ch) * 2;
                mean += static_cast<int16_t>(raw[at] | raw[at + 1] << 8) / 32768.0;
            }
            mean /= c.channels;
            worst = std::fmax(worst, std::fabs(d.samples[f] - mean));
            level = std::fmax(level, std::fabs(mean));
        }
        EXPECT_LT(worst, 1e-3);
        EXPECT_GT(level, 0.1);  // the fixture holds sound, not silence
    }
}

TEST(Ogg, ThroughTheSong)
{
    const std::vector<unsigned char> file = read_fixture("ogg/stereo.ogg");
    sp_song *song = sp_decode(file.data(), static_cast<int>(file.size()));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(sp_error(song), nullptr);
    EXPECT_EQ(sp_rate(song), 44100);
    EXPECT_DOUBLE_EQ(sp_duration(song), 0.1);
    sp_free(song);
}

TEST(Ogg, RefusesWhatItCannotRead)
{
    const std::vector<unsigned char> mono = read_fixture("ogg/mono.ogg");
    struct {
        const char *name;
        std::vector<unsigned char> file;
    } cases[] = {
        {"FLAC in Ogg", read_fixture("ogg/flac.ogg")},
        {"17 channels", read_fixture("ogg/seventeen.ogg")},
        {"cut inside the setup header", read_fixture("ogg/cut_headers.ogg")},
        {"cut inside the first page", std::vector<unsigned char>(mono.begin(), mono.begin() + 40)},
        {"only the capture pattern", {'O', 'g', 'g', 'S'}},
        {"empty", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ogg_result d = decode_ogg(c.file);
        EXPECT_EQ(d.error, "could not read the OGG file");
        EXPECT_EQ(d.rate, UNSET);
        EXPECT_TRUE(d.samples.empty());
    }
}

TEST(Ogg, HeadersWithoutAudioKeepTheRate)
{
    const ogg_result d = decode_ogg(read_fixture("ogg/no_audio.ogg"));
    EXPECT_EQ(d.error, "no audio in the OGG file");
    EXPECT_EQ(d.rate, 22050);
    EXPECT_TRUE(d.samples.empty());
}

TEST(Ogg, OutOfMemory)
{
    SKIP_WHERE_THE_RUNTIME_IS_WRAPPED();
    const std::vector<unsigned char> file = read_fixture("ogg/six.ogg");
    // The sample buffer's first block (4 MiB) is the only allocation this
    // large: the stream opens, and the first append fails. The sanitizer
    // build's leak check sees a decoder left open.
    {
        failing_alloc::fail_larger_than((4u << 20) - 1);
        const ogg_result d = decode_ogg(file);
        failing_alloc::reset();
        EXPECT_EQ(d.error, "out of memory");
        EXPECT_EQ(d.rate, 8000);
        EXPECT_TRUE(d.samples.empty());
    }
    // The decoder's first allocation.
    failing_alloc::Scope fail(0);
    const ogg_result d = decode_ogg(file);
    EXPECT_EQ(d.error, "out of memory");
    EXPECT_EQ(d.rate, UNSET);
}

// Any allocation that fails while the headers are read is reported as memory
// running out, never as a crash. The one exception is stb_vorbis's own
// record, allocated last: its failure leaves no error code and reads as an
// unreadable file. (stb_vorbis 1.22 leaked the temporary codeword lengths of
// a sparse codebook here; patches/stb_vorbis/0004 mends that.)
TEST(Ogg, EveryFailedAllocationWhileOpening)
{
    SKIP_WHERE_THE_RUNTIME_IS_WRAPPED();
    const std::vector<unsigned char> file = read_fixture("ogg/six.ogg");
    failing_alloc::reset();
    decode_ogg(file);
    const long allocations = failing_alloc::attempts();
    ASSERT_GT(allocations, 2);
    int unreadable = 0;
    for (long k = 0; k < allocations; k++) {
        SCOPED_TRACE(k);
        failing_alloc::Scope fail(k);
        const ogg_result d = decode_ogg(file);
        if (d.error == "could not read the OGG file")
            unreadable++;
        else
            EXPECT_EQ(d.error, "out of memory");
        EXPECT_TRUE(d.samples.empty());
    }
    EXPECT_LE(unreadable, 1);
}

} // namespace
