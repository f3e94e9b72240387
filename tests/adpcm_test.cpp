// MS ADPCM: header refusals, the nibble arithmetic on hand-built blocks, the
// block structure (full, short and cut blocks), and files encoded by ffmpeg
// checked against ffmpeg's own decoding of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "failing_alloc.h"
#include "test_song.h"
#include "wav_writer.h"

namespace {

using pairs = std::vector<std::pair<int, int>>;
const pairs STANDARD = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

// The fmt body of an ADPCM file: the common 16 bytes, extension size,
// samples per block, coefficient count and the pairs. `count` overrides the
// coefficient count field.
wav_bytes adpcm_fmt(int channels, int block_align, int samples_per_block, const pairs &coefs = STANDARD,
                    int bits = 4, int count = -1)
{
    wav_bytes fmt = fmt_body(2, channels, 22050, bits, block_align);
    put_u16(fmt, static_cast<unsigned>(4 + 4 * coefs.size()));
    put_u16(fmt, static_cast<unsigned>(samples_per_block) & 0xFFFF);
    put_u16(fmt, static_cast<unsigned>(count >= 0 ? count : static_cast<int>(coefs.size())));
    for (const auto &c : coefs) {
        put_u16(fmt, static_cast<unsigned>(c.first) & 0xFFFF);
        put_u16(fmt, static_cast<unsigned>(c.second) & 0xFFFF);
    }
    return fmt;
}

wav_bytes adpcm_file(const wav_bytes &fmt, const wav_bytes &data)
{
    return riff_wave({{"fmt ", fmt}, {"data", data}});
}

// A mono block: header, then the nibbles two to a byte, high nibble first.
wav_bytes mono_block(int index, int delta, int sample1, int sample2, const std::vector<int> &nibbles)
{
    wav_bytes b = {static_cast<unsigned char>(index)};
    put_u16(b, static_cast<unsigned>(delta) & 0xFFFF);
    put_u16(b, static_cast<unsigned>(sample1) & 0xFFFF);
    put_u16(b, static_cast<unsigned>(sample2) & 0xFFFF);
    for (size_t i = 0; i < nibbles.size(); i += 2)
        b.push_back(static_cast<unsigned char>(nibbles[i] << 4 | (i + 1 < nibbles.size() ? nibbles[i + 1] : 0)));
    return b;
}

std::vector<float> scaled(const std::vector<int> &samples)
{
    std::vector<float> out;
    for (int s : samples)
        out.push_back(static_cast<float>(s) * 0x1p-15f);
    return out;
}

float mix(int left, int right)
{
    return static_cast<float>(left) * 0x1p-15f / 2.0f + static_cast<float>(right) * 0x1p-15f / 2.0f;
}

wav_bytes random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    wav_bytes out(n);
    for (auto &b : out)
        b = static_cast<unsigned char>(rng());
    return out;
}

TEST(Adpcm, RefusesBrokenHeadersAfterTheWavChecks)
{
    const wav_bytes block = mono_block(0, 16, 0, 0, {0, 0});
    wav_bytes fmt20 = adpcm_fmt(1, 9, 4);
    fmt20.resize(20);
    wav_bytes fmt16 = adpcm_fmt(1, 9, 4, STANDARD, 8);
    fmt16.resize(16);
    const char *NOT_4_BIT = "an ADPCM WAV that is not 4-bit";
    const char *BROKEN = "ADPCM WAV with a broken header";
    struct {
        const char *name;
        wav_bytes fmt;
        const char *error;
    } cases[] = {
        {"3 bits", adpcm_fmt(1, 9, 4, STANDARD, 3), NOT_4_BIT},
        {"8 bits, before the fmt length", fmt16, NOT_4_BIT},
        {"fmt of 20 bytes", fmt20, "ADPCM WAV without its coefficients"},
        {"no coefficients", adpcm_fmt(1, 9, 4, {}), BROKEN},
        {"coefficient count FFFF", adpcm_fmt(1, 9, 4, {{256, 0}}, 4, 0xFFFF), BROKEN},
        {"7 pairs in 38 bytes", adpcm_fmt(1, 9, 4, pairs(STANDARD.begin(), STANDARD.begin() + 4), 4, 7),
         BROKEN},
        {"1 sample per block", adpcm_fmt(1, 9, 1), BROKEN},
        {"samples per block 8000", adpcm_fmt(1, 9, 0x8000), BROKEN},
        {"mono block of 7 bytes", adpcm_fmt(1, 7, 2), BROKEN},
        {"stereo block of 14 bytes", adpcm_fmt(2, 14, 2), BROKEN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const wav_result d = decode_wav(adpcm_file(c.fmt, block));
        EXPECT_EQ(d.error, c.error);
        EXPECT_EQ(d.rate, 22050);
        EXPECT_TRUE(d.samples.empty());
    }
    // The channel count is the WAV reader's check, made first.
    wav_bytes three = adpcm_fmt(3, 9, 4);
    three[2] = 3;
    EXPECT_EQ(decode_wav(adpcm_file(three, block)).error, "a WAV with 3 channels (Etterna plays 1 or 2)");
}

TEST(Adpcm, NibbleArithmetic)
{
    const pairs two = {{256, 0}, {1, 0}};
    struct {
        const char *name;
        pairs coefs;
        wav_bytes block;
        std::vector<int> expected;  // sample 2, sample 1, then one per nibble
    } cases[] = {
        // 32000 + 7 * 300 clamps; the next prediction starts from the clamp.
        // Deltas: 300 -> 719 -> 645.
        {"clamp high", STANDARD, mono_block(0, 300, 32000, 0, {7, 0, 15}), {0, 32000, 32767, 32767, 32122}},
        {"clamp low", STANDARD, mono_block(0, 300, -32000, 0, {8}), {0, -32000, -32768}},
        // P = -300 * 1: the prediction truncates toward zero to -1, not -2.
        {"truncation toward zero", two, mono_block(1, 16, -300, 0, {0}), {0, -300, -1}},
        {"truncation of a positive P", two, mono_block(1, 16, 300, 0, {0}), {0, 300, 1}},
        // 460 * 1000 - 208 * 2000 = 44000, / 256 = 171; + 3 * 100.
        {"both coefficients", STANDARD, mono_block(5, 100, 1000, 2000, {3}), {2000, 1000, 471}},
        // 16 * 230 / 256 = 14, raised to 16.
        {"delta floor", STANDARD, mono_block(2, 16, 0, 0, {0, 1}), {0, 0, 0, 16}},
        // The header's delta is used as given for the first nibble.
        {"initial delta below 16", STANDARD, mono_block(2, 5, 0, 0, {1, 1}), {0, 0, 5, 16}},
        {"negative initial delta", STANDARD, mono_block(2, -100, 0, 0, {1, 1}), {0, 0, -100, 16}},
        // 20000 * 768 / 256 = 60000, whose low 16 bits are -5536: floored.
        {"delta kept to 16 bits", STANDARD, mono_block(2, 20000, 0, 0, {8, 1}), {0, 0, -32768, 16}},
        // Products of two -32768 would overflow 32 bits when summed.
        {"largest products", {{-32768, -32768}}, mono_block(0, 16, -32768, -32768, {0}),
         {-32768, -32768, 32767}},
        // Predictor 200 reads as -56; 2 is past a table of two: pair 0.
        {"index 200", two, mono_block(200, 16, 1000, 0, {0}), {0, 1000, 1000}},
        {"index past the table", two, mono_block(2, 16, 1000, 0, {0}), {0, 1000, 1000}},
        {"index in range", two, mono_block(1, 16, 1000, 0, {0}), {0, 1000, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int nibbles = static_cast<int>(c.expected.size()) - 2;
        const wav_bytes fmt = adpcm_fmt(1, static_cast<int>(c.block.size()), 2 + nibbles, c.coefs);
        const wav_result d = decode_wav(adpcm_file(fmt, c.block));
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.samples, scaled(c.expected));
    }
}

TEST(Adpcm, StereoTakesTheHighNibbleForTheFirstChannel)
{
    // Predictors 0 and 2, deltas 16 and 100, sample 1 of 1000 and -2000,
    // sample 2 of 500 and 4; nibble byte 0x1F: +1 left, -1 right.
    wav_bytes block = {0, 2};
    for (int v : {16, 100, 1000, -2000, 500, 4})
        put_u16(block, static_cast<unsigned>(v) & 0xFFFF);
    block.insert(block.end(), {0x1F, 0x70});
    const wav_result d = decode_wav(adpcm_file(adpcm_fmt(2, 16, 4), block));
    EXPECT_EQ(d.error, "");
    // Left: 1000 + 16, then 1016 + 7 * 16. Right: 0 - 100, then 0.
    EXPECT_EQ(d.samples, (std::vector<float>{mix(500, 4), mix(1000, -2000), mix(1016, -100), mix(1128, 0)}));
}

TEST(Adpcm, BlocksYieldSamplesPerBlockAndCutBlocksWhatTheyHold)
{
    struct {
        const char *name;
        int channels, block_align, samples_per_block;
        size_t data_bytes;
        size_t values;     // in all
        size_t per_block;  // from each whole block
    } cases[] = {
        {"mono 256 / 500", 1, 256, 500, 256, 500, 500},
        {"stereo 512 / 500", 2, 512, 500, 512, 500, 500},
        {"two mono blocks", 1, 256, 500, 512, 1000, 500},
        {"samples per block 2: headers only", 1, 256, 2, 512, 4, 2},
        {"fewer samples than nibbles: the rest skipped", 1, 256, 300, 512, 600, 300},
        {"more samples than nibbles: no padding", 1, 256, 1000, 512, 1000, 500},
        {"mono cut 3 bytes into a block's nibbles", 1, 256, 500, 256 + 7 + 3, 500 + 2 + 6, 500},
        {"stereo cut 3 bytes into a block's nibbles", 2, 512, 500, 512 + 14 + 3, 500 + 2 + 3, 500},
        {"a last block of a header only", 1, 256, 500, 256 + 7, 500, 500},
        {"a last block cut in its header", 1, 256, 500, 256 + 6, 500, 500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wav_bytes data = random_bytes(c.data_bytes, 7);
        // Predictor 0 and an older sample of k + 1 in block k, both channels.
        for (size_t start = 0, k = 0; start + 7u * c.channels <= data.size(); start += c.block_align, k++) {
            for (int ch = 0; ch < c.channels; ch++) {
                data[start + ch] = 0;
                data[start + 5 * c.channels + 2 * ch] = static_cast<unsigned char>(k + 1);
                data[start + 5 * c.channels + 2 * ch + 1] = 0;
            }
        }
        const wav_result d =
            decode_wav(adpcm_file(adpcm_fmt(c.channels, c.block_align, c.samples_per_block), data));
        EXPECT_EQ(d.error, "");
        ASSERT_EQ(d.samples.size(), c.values);
        for (size_t k = 0; k * c.per_block < c.values; k++)
            EXPECT_EQ(d.samples[k * c.per_block], static_cast<float>(k + 1) * 0x1p-15f) << "block " << k;
    }
}

TEST(Adpcm, DataWithoutAWholeHeaderAndNibbleIsNoAudio)
{
    for (size_t bytes : {0u, 6u, 7u}) {
        SCOPED_TRACE(bytes);
        const wav_result d = decode_wav(adpcm_file(adpcm_fmt(1, 256, 500), random_bytes(bytes, 3)));
        EXPECT_EQ(d.error, "no audio in the WAV file");
        EXPECT_EQ(d.rate, 22050);
        EXPECT_TRUE(d.samples.empty());
    }
    const wav_result stereo = decode_wav(adpcm_file(adpcm_fmt(2, 512, 500), random_bytes(14, 3)));
    EXPECT_EQ(stereo.error, "no audio in the WAV file");
}

// ffmpeg's decoding of its own files, kept as s16le beside them. The cut
// files end inside a block; ffmpeg decodes that block as far as its bytes go
// and adds nothing, as we do.
TEST(Adpcm, MatchesFfmpegOnItsOwnFiles)
{
    struct {
        const char *name;
        int channels;
        size_t frames;
    } cases[] = {
        {"adpcm_mono", 1, 9 * 500},
        {"adpcm_stereo", 2, 9 * 500},
        {"adpcm_mono_cut", 1, 8 * 500 + 2 + 2 * 149},
        {"adpcm_stereo_cut", 2, 8 * 500 + 2 + 197},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const wav_bytes file = read_fixture(std::string("wav/") + c.name + ".wav");
        const wav_bytes raw = read_fixture(std::string("wav/") + c.name + ".s16");
        ASSERT_EQ(raw.size(), c.frames * 2 * c.channels);
        std::vector<float> expected;
        for (size_t f = 0; f < c.frames; f++) {
            auto s = [&](size_t ch) {
                const size_t at = (f * c.channels + ch) * 2;
                return static_cast<int>(static_cast<int16_t>(raw[at] | raw[at + 1] << 8));
            };
            expected.push_back(c.channels == 1 ? static_cast<float>(s(0)) * 0x1p-15f : mix(s(0), s(1)));
        }
        const wav_result d = decode_wav(file);
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.rate, 22050);
        ASSERT_EQ(d.samples.size(), expected.size());
        for (size_t i = 0; i < expected.size(); i++)
            ASSERT_EQ(d.samples[i], expected[i]) << "frame " << i;
    }
}

TEST(Adpcm, OutOfMemory)
{
    SKIP_WHERE_THE_RUNTIME_IS_WRAPPED();
    const wav_bytes file = read_fixture("wav/adpcm_stereo.wav");
    failing_alloc::Scope fail(0);
    const wav_result d = decode_wav(file);
    EXPECT_EQ(d.error, "out of memory");
    EXPECT_TRUE(d.samples.empty());
}

} // namespace
