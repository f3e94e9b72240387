// The WAV reader: refusals and their order, every sample format and the
// stereo mixdown, the chunk walk over odd, repeated and lying chunks, MP3
// inside WAV, and running out of memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "decode.h"
#include "failing_alloc.h"
#include "test_song.h"
#include "wav_writer.h"

namespace {

// Masks each value to its low 16 bits, so negatives become their two's-complement pattern: -32768
// gives 0x8000 and -1 gives 0xFFFF.
wav_bytes pcm16(std::initializer_list<int> values)
{
    wav_bytes data;
    for (int v : values)
        put_u16(data, static_cast<unsigned>(v) & 0xFFFF);
    return data;
}

// The one text expected for every input that passes the RIFF/WAVE check but yields no usable fmt
// and data pair.
const char NO_FORMAT_OR_DATA[] = "a WAV file without its format or data";

// Refusals before any fmt chunk is taken leave the rate at UNSET_RATE. A bad header gives "not a
// WAV file". A valid 12-byte header without a complete fmt and data pair gives NO_FORMAT_OR_DATA.
TEST(WavReader, RefusesWhatIsNoWavOrLacksFormatOrData)
{
    // The RIFF size field is zero, yet the "12 bytes" case gets past the header check, so that
    // field is not expected to gate it.
    const wav_bytes riff_wave_only = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    wav_bytes short_chunk = riff_wave_only;
    // 12 header bytes plus an id and three of the four size bytes: too short for an 8-byte chunk
    // header.
    short_chunk.insert(short_chunk.end(), {'f', 'm', 't', ' ', 16, 0, 0});  // 19 bytes
    const wav_bytes fmt = fmt_body(1, 1, 8000, 16);
    // Two bytes short of the 16-byte body, so the rate and sample size it carries cannot be
    // trusted.
    const wav_bytes fmt14(fmt.begin(), fmt.begin() + 14);
    // A fmt chunk that claims 16 bytes where only 15 are left.
    wav_bytes fmt_cut = riff_wave({{"data", {1, 2}}, {"fmt ", fmt}});
    // With data placed first, fmt is the last chunk, so dropping the final byte shortens fmt
    // rather than data.
    fmt_cut.pop_back();

    struct {
        const char *name;
        wav_bytes file;
        const char *error;
    } cases[] = {
        {"empty", {}, "not a WAV file"},
        {"11 bytes", wav_bytes(riff_wave_only.begin(), riff_wave_only.end() - 1), "not a WAV file"},
        {"no RIFF", wav_bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0, 0, 0, 0, 0},
         "not a WAV file"},
        {"no WAVE", wav_bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ', 0, 0, 0, 0, 0, 0, 0, 0},
         "not a WAV file"},
        {"12 bytes", riff_wave_only, NO_FORMAT_OR_DATA},
        {"19 bytes", short_chunk, NO_FORMAT_OR_DATA},
        {"no fmt", riff_wave({{"data", {1, 2}}}), NO_FORMAT_OR_DATA},
        {"no data", riff_wave({{"fmt ", fmt}, {"LIST", {1, 2, 3}}}), NO_FORMAT_OR_DATA},
        {"fmt of 14 bytes", riff_wave({{"fmt ", fmt14}, {"data", {1, 2}}}), NO_FORMAT_OR_DATA},
        {"fmt cut by the end", fmt_cut, NO_FORMAT_OR_DATA},
        // The fmt chunk runs to the end of the input: the walk stops there.
        {"fmt of size FFFFFFFF", riff_wave({{"fmt ", fmt, 0xFFFFFFFF}, {"data", {1, 2}}}),
         NO_FORMAT_OR_DATA},
        // Sizes that would carry a 32-bit position past the end or around.
        {"LIST of 7FFFFFFF", riff_wave({{"fmt ", fmt}, {"LIST", {1}, 0x7FFFFFFF}, {"data", {1, 2}}}),
         NO_FORMAT_OR_DATA},
        {"LIST of 7FFFFFF7", riff_wave({{"fmt ", fmt}, {"LIST", {1}, 0x7FFFFFF7}, {"data", {1, 2}}}),
         NO_FORMAT_OR_DATA},
        {"LIST of 80000000", riff_wave({{"fmt ", fmt}, {"LIST", {1}, 0x80000000}, {"data", {1, 2}}}),
         NO_FORMAT_OR_DATA},
    };
    // SCOPED_TRACE tags any failed expectation with the case's name.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const wav_result d = decode_wav(c.file);
        EXPECT_EQ(d.error, c.error);
        // The rate stays unset because these refusals come before a fmt chunk is accepted.
        EXPECT_EQ(d.rate, UNSET_RATE);
        EXPECT_TRUE(d.samples.empty());
    }
}

// Once fmt is read, every refusal keeps its rate, and the cases pin the order of checks: channel
// count first, then the rate (valid only from 4000 to 100000), then the format tag, then the
// sample size, then whether any whole frame exists.
TEST(WavReader, RefusalsAfterTheFormatChunkKeepItsRate)
{
    const wav_bytes two = pcm16({0, 0});
    struct {
        const char *name;
        wav_bytes file;
        const char *error;
        // The rate as an int, so the 32-bit field 0xFFFFFFFF is expected back as -1.
        int rate;
    } cases[] = {
        {"3 channels", wav_file(1, 3, 44100, 16, two), "a WAV with 3 channels (Etterna plays 1 or 2)",
         44100},
        {"0 channels", wav_file(1, 0, 22050, 16, two), "a WAV with 0 channels (Etterna plays 1 or 2)",
         22050},
        {"65535 channels, before the rate check", wav_file(1, 65535, 1, 16, two),
         "a WAV with 65535 channels (Etterna plays 1 or 2)", 1},
        {"rate 3999", wav_file(1, 1, 3999, 16, two), "a WAV with an invalid sample rate", 3999},
        {"rate 100001", wav_file(1, 1, 100001, 16, two), "a WAV with an invalid sample rate", 100001},
        {"rate FFFFFFFF", wav_file(1, 1, 0xFFFFFFFF, 16, two), "a WAV with an invalid sample rate", -1},
        {"rate before format", wav_file(17, 1, 0, 16, two), "a WAV with an invalid sample rate", 0},
        {"format 17", wav_file(17, 2, 48000, 16, two), "a WAV in a format Etterna does not play (17)",
         48000},
        {"extensible", wav_file(0xFFFE, 1, 48000, 16, two),
         "a WAV in a format Etterna does not play (65534)", 48000},
        {"float of 64 bits", wav_file(3, 1, 8000, 64, wav_bytes(16)),
         "a WAV with an unsupported sample size", 8000},
        {"float of 24 bits", wav_file(3, 1, 8000, 24, wav_bytes(6)),
         "a WAV with an unsupported sample size", 8000},
        {"PCM of 0 bits", wav_file(1, 1, 8000, 0, two), "a WAV with an unsupported sample size", 8000},
        {"PCM of 33 bits", wav_file(1, 1, 8000, 33, wav_bytes(10)),
         "a WAV with an unsupported sample size", 8000},
        {"empty data", wav_file(1, 1, 44100, 16, {}), "no audio in the WAV file", 44100},
        {"less than a frame", wav_file(1, 2, 44100, 24, wav_bytes(5)), "no audio in the WAV file",
         44100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const wav_result d = decode_wav(c.file);
        EXPECT_EQ(d.error, c.error);
        EXPECT_EQ(d.rate, c.rate);
        EXPECT_TRUE(d.samples.empty());
    }
}

// Both ends of the accepted range decode; 3999 and 100001 are refused in the test above.
TEST(WavReader, RateLimitsAreAccepted)
{
    for (uint32_t rate : {4000u, 100000u}) {
        const wav_result d = decode_wav(wav_file(1, 1, rate, 16, pcm16({1})));
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.rate, static_cast<int>(rate));
    }
}

// Integer PCM is divided by 2^(container bits - 1), and 8-bit data is unsigned around 128. For
// example, 255 gives 127/128 and 4-bit 192 gives (192-128)/128 = 0.5. The 24-bit bytes 00 00 80
// give -2^23, which is -1. Float samples pass through unscaled.
TEST(WavReader, EverySampleFormatScalesToFullScale)
{
    // As signed values: -2^31 gives -1; 2^31-1 gives 1.0 (see the note below); 256/2^31 gives
    // 2^-23; -1 gives -2^-31.
    wav_bytes int32;
    for (uint32_t v : {0x80000000u, 0x7FFFFFFFu, 0x00000100u, 0xFFFFFFFFu})
        put_u32(int32, v);
    wav_bytes float32;
    // memcpy copies the float's bit pattern into a uint32 without a pointer cast, so put_u32
    // writes the IEEE bits.
    for (float v : {1.5f, -0.25f, -3.0f})
        put_u32(float32, [&] { uint32_t u; memcpy(&u, &v, 4); return u; }());

    struct {
        const char *name;
        int format, bits;
        wav_bytes data;
        std::vector<float> expected;
    } cases[] = {
        {"8-bit", 1, 8, {0, 128, 255, 1}, {-1.0f, 0.0f, 127.0f / 128, -127.0f / 128}},
        {"4-bit in bytes", 1, 4, {0, 192}, {-1.0f, 0.5f}},
        {"16-bit", 1, 16, pcm16({-32768, 32767, 1, -1}),
         {-1.0f, 32767.0f / 32768, 0x1p-15f, -0x1p-15f}},
        {"12-bit in 16-bit containers", 1, 12, pcm16({-32768, 16}), {-1.0f, 16 * 0x1p-15f}},
        {"24-bit", 1, 24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF},
         {-1.0f, 8388607.0f / 8388608, 0x1p-23f, -0x1p-23f}},
        {"20-bit in 24-bit containers", 1, 20, {0x00, 0x00, 0x80}, {-1.0f}},
        // 2^31 - 1 rounds to 2^31 in single precision before scaling.
        {"32-bit", 1, 32, int32, {-1.0f, 1.0f, 0x1p-23f, -0x1p-31f}},
        {"float, not limited to 1", 3, 32, float32, {1.5f, -0.25f, -3.0f}},
    };
    // Each case is a mono 8000 Hz file, so the samples come back one per frame.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const wav_result d = decode_wav(wav_file(c.format, 1, 8000, c.bits, c.data));
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.rate, 8000);
        EXPECT_EQ(d.samples, c.expected);
    }
}

// Each frame becomes left/2 + right/2. For example, (32767, -32768) gives (32767 - 32768)/65536 =
// -2^-16, (1, 1) gives 2^-15, and (16384, 0) gives 0.25.
TEST(WavReader, StereoIsLeftHalfPlusRightHalfAndAPartialFrameIsDropped)
{
    // 4n + 3 bytes: the three bytes of the unfinished frame are ignored.
    wav_bytes data = pcm16({32767, -32768, 1, 1, 16384, 0});
    // A 16-bit stereo frame is 4 bytes, so these 3 bytes never complete one.
    data.insert(data.end(), {0xFF, 0x7F, 0x00});
    const wav_result d = decode_wav(wav_file(1, 2, 44100, 16, data));
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.samples, (std::vector<float>{-0x1p-16f, 0x1p-15f, 0.25f}));

    // Float stereo: each channel is halved before the sum, so two values
    // near the top of the float range do not overflow.
    wav_bytes floats;
    // 3e38/2 + 3e38/2 stays at 3e38, whereas 3e38 + 3e38 would pass the largest float (about
    // 3.4e38). (3 + -1)/2 gives 1.
    for (float v : {3e38f, 3e38f, 3.0f, -1.0f})
        put_u32(floats, [&] { uint32_t u; memcpy(&u, &v, 4); return u; }());
    const wav_result f = decode_wav(wav_file(3, 2, 44100, 32, floats));
    EXPECT_EQ(f.samples, (std::vector<float>{3e38f, 1.0f}));

    // The frame (255, 0) gives (127/128 + -1)/2 = -1/256. The frame (0, 0) gives (-1 + -1)/2 = -1.
    const wav_result bytes8 = decode_wav(wav_file(1, 2, 44100, 8, {255, 0, 0, 0}));
    EXPECT_EQ(bytes8.samples, (std::vector<float>{-1.0f / 256, -1.0f}));
}

// The cases show that the walk keeps the latest fmt and the latest data seen so far, and stops as
// soon as it holds both. It also steps past odd-sized chunks to the next chunk, and clamps a data
// size that runs past the input to the bytes that exist.
TEST(WavReader, ChunkWalkPassesOverOddChunksAndCutsLyingSizes)
{
    const wav_bytes fmt8k = fmt_body(1, 1, 8000, 16);
    const wav_bytes fmt22k = fmt_body(1, 1, 22050, 8);
    const wav_bytes d16 = pcm16({16384, -16384, 8192});  // 0.5, -0.5, 0.25 as 16-bit
    const wav_bytes d8 = {192, 64, 160};                  // 0.5, -0.5, 0.25 as 8-bit
    const std::vector<float> three = {0.5f, -0.5f, 0.25f};

    // Both claim far more than the 6 bytes present; each is expected to decode just those 6 bytes.
    wav_bytes cut = riff_wave({{"fmt ", fmt8k}, {"data", d16, 1000}});
    wav_bytes ff = riff_wave({{"fmt ", fmt8k}, {"data", d16, 0xFFFFFFFF}});

    struct {
        const char *name;
        wav_bytes file;
        int rate;
        std::vector<float> expected;
    } cases[] = {
        {"odd LIST before data", riff_wave({{"fmt ", fmt8k}, {"LIST", {'a', 'b', 'c'}}, {"data", d16}}),
         8000, three},
        {"odd LIST before fmt", riff_wave({{"LIST", {'a'}}, {"fmt ", fmt8k}, {"data", d16}}), 8000,
         three},
        {"data before fmt", riff_wave({{"data", d16}, {"fmt ", fmt8k}}), 8000, three},
        {"fmt, fmt, data: the second fmt", riff_wave({{"fmt ", fmt8k}, {"fmt ", fmt22k}, {"data", d8}}),
         22050, three},
        {"data, fmt, fmt: the first fmt",
         riff_wave({{"data", d16}, {"fmt ", fmt8k}, {"fmt ", fmt22k}}), 8000, three},
        {"data, data, fmt: the second data",
         riff_wave({{"data", pcm16({1})}, {"data", d16}, {"fmt ", fmt8k}}), 8000, three},
        {"chunks after the pair are not read",
         riff_wave({{"fmt ", fmt8k}, {"data", d16}, {"data", pcm16({1})}, {"fmt ", fmt22k}}), 8000,
         three},
        {"fmt of 18 bytes", riff_wave({{"fmt ", [&] { wav_bytes f = fmt8k; put_u16(f, 0); return f; }()},
                                       {"data", d16}}),
         8000, three},
        {"data claims 1000 bytes", cut, 8000, three},
        {"data size FFFFFFFF", ff, 8000, three},
        // The size claims one byte more than there is: decoded to the end.
        {"data cut in its last frame", [&] { wav_bytes f = riff_wave({{"fmt ", fmt8k}, {"data", d16}});
                                             // Drops the last byte of the third 16-bit value,
                                             // leaving 5 bytes: two whole mono frames and a
                                             // partial one that is dropped.
                                             f.pop_back();
                                             return f; }(),
         8000, {0.5f, -0.5f}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const wav_result d = decode_wav(c.file);
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.rate, c.rate);
        EXPECT_EQ(d.samples, c.expected);
    }
}

// sp_decode returns a song even for a refused file, carrying the error text and rate. The
// formatted text lives with each song, so freeing a different song must leave this one's text
// intact.
TEST(WavReader, EachSongKeepsItsOwnFormattedMessage)
{
    const wav_bytes first_file = wav_file(1, 4, 8000, 16, pcm16({0, 0, 0, 0}));
    sp_song *first = sp_decode(first_file.data(), static_cast<int>(first_file.size()));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(sp_error(first), "a WAV with 4 channels (Etterna plays 1 or 2)");
    EXPECT_EQ(sp_rate(first), 8000);
    // A later decode that formats another text, then its release, leave the
    // first song's text as it was.
    const wav_bytes second_file = wav_file(65534, 1, 8000, 16, pcm16({0}));
    sp_song *second = sp_decode(second_file.data(), static_cast<int>(second_file.size()));
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(sp_error(second), "a WAV in a format Etterna does not play (65534)");
    // Distinct pointers: the two messages must not share one buffer.
    EXPECT_NE(sp_error(first), sp_error(second));
    sp_free(second);
    EXPECT_STREQ(sp_error(first), "a WAV with 4 channels (Etterna plays 1 or 2)");
    sp_free(first);
}

// A mono float file comes back bit for bit through the song interface. There sp_error is null on
// success, while decode_wav reports "".
TEST(WavReader, FloatFileDecodesThroughTheSong)
{
    std::vector<float> samples(20000);
    // A sine advancing 0.05 radians per sample, within [-1, 1].
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    const wav_bytes file = wav_from_floats(samples, 22050);
    sp_song *song = sp_decode(file.data(), static_cast<int>(file.size()));
    ASSERT_NE(song, nullptr);
    // Null marks success here, unlike the empty string from decode_wav.
    EXPECT_EQ(sp_error(song), nullptr);
    EXPECT_EQ(sp_rate(song), 22050);
    int count = 0;
    const float *out = sp_samples(song, &count);
    ASSERT_EQ(count, 20000);
    EXPECT_EQ(std::vector<float>(out, out + count), samples);
    // The decoded song must also report at least one onset.
    EXPECT_GT(song->onset_count, 0);
    sp_free(song);
}

// Format tag 85 carries MP3 data: its sample size of 0 is accepted, and the rate comes from the
// MP3 frames, not from the header.
TEST(WavReader, Mp3InsideTakesTheRateOfItsFrames)
{
    const wav_bytes mp3 = read_fixture("wav/tone.mp3");
    ASSERT_FALSE(mp3.empty());
    // Filled by sp_decode_mp3, which returns null on success. The caller releases its data with
    // free below.
    sample_buffer direct = {nullptr, 0, 0};
    int direct_rate = 0;
    ASSERT_EQ(sp_decode_mp3(mp3.data(), static_cast<int>(mp3.size()), &direct, &direct_rate), nullptr);
    ASSERT_EQ(direct_rate, 22050);

    // The header says 8000 Hz; the frames say 22050.
    const wav_result d = decode_wav(wav_file(85, 1, 8000, 0, mp3, {{"LIST", {'x'}}}));
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.rate, 22050);
    // The WAV path must give exactly the samples of decoding the MP3 directly.
    EXPECT_EQ(d.samples, std::vector<float>(direct.data, direct.data + direct.count));
    free(direct.data);

    // The WAV header's checks come first; then the MP3 front end's own text.
    EXPECT_EQ(decode_wav(wav_file(85, 3, 8000, 0, mp3)).error,
              "a WAV with 3 channels (Etterna plays 1 or 2)");
    // The header passes its checks here, so the refusal comes from the MP3 decoder. The rate then
    // reads 0, not the header's 44100.
    const wav_result junk = decode_wav(wav_file(85, 2, 44100, 0, wav_bytes(100, 0x55)));
    EXPECT_EQ(junk.error, "not an MP3, OGG or WAV file");
    EXPECT_EQ(junk.rate, 0);
}

// On running out of memory, the decoder returns the samples appended so far, and the rate it had
// read.
TEST(WavReader, OutOfMemoryKeepsWhatWasAppended)
{
    SKIP_WHERE_THE_RUNTIME_IS_WRAPPED();
    // One value more than the first block holds. The block for all of them
    // at once cannot be had, so the buffer takes the first block as usual,
    // and its growth fails.
    const int first_block = 1 << 20;
    // Each byte 192 decodes to (192-128)/128 = 0.5. There are 2^20 + 1 samples in all.
    const wav_bytes file = wav_file(1, 1, 8000, 8, wav_bytes(first_block + 1, 192));
    wav_result d;
    {
        // The guard lives in its own block, so its limits end before the checks below run.
        failing_alloc::Scope guard(-1);
        failing_alloc::fail_larger_than(first_block * sizeof(float));
        d = decode_wav(file);
    }
    EXPECT_EQ(d.error, "out of memory");
    EXPECT_EQ(d.rate, 8000);
    // Exactly the first block's worth survives the failed growth.
    ASSERT_EQ(d.samples.size(), static_cast<size_t>(first_block));
    EXPECT_EQ(d.samples.back(), 0.5f);

    failing_alloc::Scope fail(0);
    // With this scope, even a one-sample file is expected to fail with "out of memory".
    EXPECT_EQ(decode_wav(wav_file(1, 1, 8000, 8, {1})).error, "out of memory");
}

} // namespace
