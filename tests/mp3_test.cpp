// The MP3 front end: the header parser, where decoding starts (ID3v2 tags,
// the search window, "Info" and "Xing" frames), the mix-down, the silence
// that keeps the timeline when frames cannot be decoded, and bad input.
//
// What the frames themselves decode to is minimp3's business; the expected
// samples come from running minimp3 directly on the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#define MINIMP3_FLOAT_OUTPUT
#include "minimp3.h"

#include "decode.h"
#include "failing_alloc.h"
#include "test_song.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string NOT_RECOGNISED = "not an MP3, OGG or WAV file";
const std::string NO_AUDIO = "no audio in the MP3";

struct Decoded {
    const char *error;
    std::vector<float> samples;
    int rate;
};

std::string text(const char *s) { return s ? s : "(null)"; }

// Runs the front end on an exact-size heap copy of the bytes, so that a read
// past their end shows under AddressSanitizer.
Decoded decode(const Bytes &bytes)
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size() + !bytes.size()]);
    if (!bytes.empty())
        memcpy(copy.get(), bytes.data(), bytes.size());
    sample_buffer buffer = {nullptr, 0, 0};
    Decoded d;
    d.rate = -1;
    d.error = sp_decode_mp3(copy.get(), (int)bytes.size(), &buffer, &d.rate);
    if (buffer.count > 0)
        d.samples.assign(buffer.data, buffer.data + buffer.count);
    free(buffer.data);
    return d;
}

// What minimp3 itself makes of the frames from `start` on, each instant mixed
// down as (0 + left / 2) + right / 2 in float. Calls that yield nothing add
// nothing. `stereo_differs` counts instants whose two channels differ.
std::vector<float> minimp3_mono(const Bytes &b, size_t start, int *stereo_differs = nullptr)
{
    static mp3dec_t dec;  // large; kept off the stack
    mp3dec_init(&dec);
    std::vector<float> out;
    static float pcm[MINIMP3_MAX_SAMPLES_PER_FRAME];
    int differs = 0;
    for (size_t off = start; off < b.size();) {
        mp3dec_frame_info_t info = {};
        int n = mp3dec_decode_frame(&dec, b.data() + off, (int)(b.size() - off), pcm, &info);
        if (info.frame_bytes == 0)
            break;
        for (int i = 0; i < n; i++) {
            if (info.channels == 2) {
                out.push_back((0.0f + pcm[2 * i] / 2.0f) + pcm[2 * i + 1] / 2.0f);
                differs += pcm[2 * i] != pcm[2 * i + 1];
            } else {
                out.push_back(pcm[i]);
            }
        }
        off += info.frame_bytes;
    }
    if (stereo_differs)
        *stereo_differs = differs;
    return out;
}

// Positions of the frames of a stream that starts with a frame at `start`
// and has nothing but frames after it.
std::vector<int> frame_positions(const Bytes &b, int start = 0)
{
    std::vector<int> at_;
    int len, ver, mono;
    for (int p = start; frame_at(b.data(), (int)b.size(), p, &len, &ver, &mono); p += len)
        at_.push_back(p);
    return at_;
}

int first_frame_length(const Bytes &b)
{
    int len = 0, ver, mono;
    EXPECT_TRUE(frame_at(b.data(), (int)b.size(), 0, &len, &ver, &mono));
    return len;
}

Bytes concat(const Bytes &a, const Bytes &b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The ten-byte ID3v2 tag header: its body size written synchsafe, as the
// format has it, and its flags.
Bytes id3_header(int size, unsigned char flags)
{
    return {'I', 'D', '3', 4, 0, flags,
            (unsigned char)((size >> 21) & 0x7F), (unsigned char)((size >> 14) & 0x7F),
            (unsigned char)((size >> 7) & 0x7F), (unsigned char)(size & 0x7F)};
}

// A whole tag: header, a body of `size` bytes (from `body`, repeated, or
// zeros) and, with the footer flag 0x10, the ten-byte footer.
Bytes id3_tag(int size, unsigned char flags, const Bytes &body = {})
{
    Bytes tag = id3_header(size, flags);
    for (int i = 0; i < size; i++)
        tag.push_back(body.empty() ? 0 : body[i % body.size()]);
    if (flags & 0x10) {
        Bytes footer = {'3', 'D', 'I', 4, 0, flags, tag[6], tag[7], tag[8], tag[9]};
        tag.insert(tag.end(), footer.begin(), footer.end());
    }
    return tag;
}

// ---- frame_at ------------------------------------------------------------

TEST(FrameAt, ReadsLengthVersionAndChannelMode)
{
    struct Case {
        unsigned char h[4];
        int length, version, mono;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, 417, 3, 0},   // MPEG-1 128k 44100: 417.96 truncated
        {{0xFF, 0xFB, 0x92, 0x00}, 418, 3, 0},   // padding
        {{0xFF, 0xFA, 0x90, 0x00}, 417, 3, 0},   // protected: same length
        {{0xFF, 0xFB, 0x90, 0xC0}, 417, 3, 1},   // mono
        {{0xFF, 0xFB, 0x90, 0x80}, 417, 3, 0},   // dual channel is not mono
        {{0xFF, 0xFB, 0x90, 0x7F}, 417, 3, 0},   // mode extension, flags, emphasis ignored
        {{0xFF, 0xFB, 0x91, 0x00}, 417, 3, 0},   // private bit ignored
        {{0xFF, 0xFB, 0x14, 0x00}, 96, 3, 0},    // 32k 48000
        {{0xFF, 0xFB, 0xEA, 0x00}, 1441, 3, 0},  // 320k 32000 padded
        {{0xFF, 0xF3, 0x14, 0x00}, 24, 2, 0},    // MPEG-2 8k 24000: the shortest
        {{0xFF, 0xF3, 0x88, 0xC0}, 288, 2, 1},   // MPEG-2 64k 16000 mono
        {{0xFF, 0xF3, 0xE0, 0x00}, 522, 2, 0},   // MPEG-2 160k 22050: KBPS_V2 top
        {{0xFF, 0xE3, 0xE8, 0x00}, 1440, 0, 0},  // MPEG-2.5 160k 8000
        {{0xFF, 0xE3, 0x40, 0xC0}, 208, 0, 1},   // MPEG-2.5 32k 11025 mono
        {{0xFF, 0xE3, 0x16, 0x00}, 49, 0, 0},    // MPEG-2.5 8k 12000 padded
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.h[1]) << " " << int(c.h[2])
                                        << " " << int(c.h[3]));
        // Also at a position other than 0, with the header the last four bytes.
        Bytes data = {0x00, 0x11, c.h[0], c.h[1], c.h[2], c.h[3]};
        int length = -1, version = -1, mono = -1;
        ASSERT_EQ(frame_at(data.data(), (int)data.size(), 2, &length, &version, &mono), 1);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(mono, c.mono);
    }
}

TEST(FrameAt, RejectsWhatIsNotALayerIIIHeaderAndWritesNothing)
{
    const unsigned char headers[][4] = {
        {0xFE, 0xFB, 0x90, 0x00},  // first sync byte
        {0xFF, 0xDB, 0x90, 0x00},  // sync bits of byte 1
        {0xFF, 0xEB, 0x90, 0x00},  // version 1 (reserved)
        {0xFF, 0xFF, 0x90, 0x00},  // Layer I
        {0xFF, 0xFD, 0x90, 0x00},  // Layer II
        {0xFF, 0xF9, 0x90, 0x00},  // layer 0
        {0xFF, 0xFB, 0x00, 0x00},  // free format
        {0xFF, 0xFB, 0xF0, 0x00},  // bitrate 15
        {0xFF, 0xFB, 0x9C, 0x00},  // sample-rate index 3
        {0xFF, 0xF3, 0x0C, 0x00},  // MPEG-2, free format and rate 3
    };
    for (const auto &h : headers) {
        int length = -7, version = -7, mono = -7;
        EXPECT_EQ(frame_at(h, 4, 0, &length, &version, &mono), 0)
            << std::hex << int(h[0]) << " " << int(h[1]) << " " << int(h[2]);
        EXPECT_EQ(length, -7);
        EXPECT_EQ(version, -7);
        EXPECT_EQ(mono, -7);
    }
    // A good header needs all four of its bytes inside the data.
    const unsigned char good[] = {0xFF, 0xFB, 0x90, 0x00, 0xFF, 0xFB, 0x90};
    int length = -7, version = -7, mono = -7;
    EXPECT_EQ(frame_at(good, 4, 0, &length, &version, &mono), 1);
    EXPECT_EQ(frame_at(good, 3, 0, &length, &version, &mono), 0);
    length = -7;
    EXPECT_EQ(frame_at(good, 7, 4, &length, &version, &mono), 0);
    EXPECT_EQ(frame_at(good, 7, 7, &length, &version, &mono), 0);
    EXPECT_EQ(length, -7);
}

// ---- where decoding starts ---------------------------------------------------

enum Tag { INFO, XING, NONE };

TEST(Mp3Decode, TagFrameDecidesTheStartAndTheLeadingSilence)
{
    struct Case {
        const char *name;
        Tag tag;
        int tag_offset;
        int frame_samples;
        int rate;
        bool stereo;
    } cases[] = {
        {"cbr_stereo.mp3", INFO, 36, 1152, 44100, true},
        {"vbr_stereo.mp3", XING, 36, 1152, 44100, true},
        {"notag_stereo.mp3", NONE, 36, 1152, 44100, true},
        {"mono.mp3", INFO, 21, 1152, 44100, false},
        {"mpeg2_mono.mp3", INFO, 13, 576, 16000, false},
        {"mpeg25_stereo.mp3", INFO, 21, 576, 11025, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = read_fixture(std::string("mp3/") + c.name);
        ASSERT_GT(bytes.size(), 1000u);
        const char *at_tag = (const char *)bytes.data() + c.tag_offset;
        ASSERT_EQ(memcmp(at_tag, "Info", 4) == 0, c.tag == INFO);
        ASSERT_EQ(memcmp(at_tag, "Xing", 4) == 0, c.tag == XING);
        const int frames = (int)frame_positions(bytes).size();
        ASSERT_GT(frames, 10);

        Decoded d = decode(bytes);
        ASSERT_EQ(d.error, nullptr) << d.error;
        EXPECT_EQ(d.rate, c.rate);

        // The timeline: the tag frame is one frame of silence ("Info"), no
        // time at all ("Xing"), or an ordinary frame.
        const int tag_frames = c.tag == XING ? 0 : 1;
        EXPECT_EQ(d.samples.size(), (size_t)c.frame_samples * (frames - 1 + tag_frames));

        int differs = 0;
        std::vector<float> expected(c.tag == INFO ? c.frame_samples : 0, 0.0f);
        std::vector<float> frames_out =
            minimp3_mono(bytes, c.tag == NONE ? 0 : first_frame_length(bytes), &differs);
        expected.insert(expected.end(), frames_out.begin(), frames_out.end());
        EXPECT_TRUE(d.samples == expected);
        if (c.stereo) {
            EXPECT_GT(differs, 1000) << "left and right should differ";
        }
    }
}

TEST(Mp3Decode, InfoXingAndOtherBytesInTheSameStream)
{
    // Each "Info" fixture against its twins with "Xing" or other bytes in
    // the same place: the tag offset of every kind of first frame.
    struct Case {
        const char *name;
        int tag_offset;
        int frame_samples;
    } cases[] = {
        {"cbr_stereo.mp3", 36, 1152},
        {"mono.mp3", 21, 1152},
        {"mpeg2_mono.mp3", 13, 576},
        {"mpeg25_stereo.mp3", 21, 576},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes info = read_fixture(std::string("mp3/") + c.name);
        const size_t s = c.frame_samples;
        Bytes xing = info, other = info;
        memcpy(&xing[c.tag_offset], "Xing", 4);
        memcpy(&other[c.tag_offset], "info", 4);  // case matters

        Decoded with_info = decode(info), with_xing = decode(xing), with_other = decode(other);
        ASSERT_EQ(with_info.error, nullptr);
        ASSERT_EQ(with_xing.error, nullptr);
        ASSERT_EQ(with_other.error, nullptr);
        ASSERT_GT(with_xing.samples.size(), s * 20);

        // Exactly one frame of zeros, then what the "Xing" twin gives.
        ASSERT_EQ(with_info.samples.size(), with_xing.samples.size() + s);
        for (size_t i = 0; i < s; i++)
            ASSERT_EQ(with_info.samples[i], 0.0f) << i;
        EXPECT_TRUE(std::equal(with_xing.samples.begin(), with_xing.samples.end(),
                               with_info.samples.begin() + s));
        float loudest = 0;
        for (float v : with_xing.samples)
            loudest = std::max(loudest, std::fabs(v));
        EXPECT_GT(loudest, 0.1f);

        // With neither, the tag frame is decoded as the first frame.
        EXPECT_EQ(with_other.samples.size(), with_info.samples.size());
        EXPECT_TRUE(with_other.samples == minimp3_mono(other, 0));
    }

    // A real first frame that happens to hold "Info" at the tag offset is
    // taken for a tag frame: silence in its place, decoding from the next.
    const Bytes plain = read_fixture("mp3/notag_stereo.mp3");
    Bytes tagged = plain;
    memcpy(&tagged[36], "Info", 4);
    const Decoded d = decode(tagged), untouched = decode(plain);
    ASSERT_EQ(d.error, nullptr);
    ASSERT_EQ(d.samples.size(), untouched.samples.size());
    EXPECT_EQ(std::vector<float>(d.samples.begin(), d.samples.begin() + 1152),
              std::vector<float>(1152, 0.0f));
    EXPECT_NE(std::vector<float>(untouched.samples.begin(), untouched.samples.begin() + 1152),
              std::vector<float>(1152, 0.0f));
}

TEST(Mp3Decode, Id3TagsAreSkippedByTheirSizeAndFooter)
{
    const Bytes mp3 = read_fixture("mp3/cbr_stereo.mp3");
    // Tag bodies hold a valid pair of MPEG-2 frames: a skip that lands inside
    // a tag finds them and decodes something else.
    const Bytes decoy = read_fixture("mp3/mpeg2_mono.mp3");
    const Bytes body(decoy.begin(), decoy.begin() + 700);
    Bytes odd_size = id3_tag(300, 0, body);
    odd_size[8] |= 0x80;  // the top bit of each size byte is not part of it
    odd_size[9] |= 0x80;

    struct Case {
        const char *what;
        Bytes prefix;
    } cases[] = {
        {"one tag", id3_tag(700, 0, body)},
        {"two tags", concat(id3_tag(700, 0, body), id3_tag(333, 0, body))},
        {"footer flag", id3_tag(700, 0x10, body)},
        {"tag, then tag with footer, then tag",
         concat(concat(id3_tag(400, 0x40, body), id3_tag(700, 0x10, body)), id3_tag(50, 0xEF))},
        {"size bytes with top bits set", odd_size},
        {"empty tag", id3_tag(0, 0)},
    };
    const Decoded plain = decode(mp3);
    ASSERT_EQ(plain.error, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = decode(concat(c.prefix, mp3));
        ASSERT_EQ(d.error, nullptr) << d.error;
        EXPECT_EQ(d.rate, 44100);
        EXPECT_TRUE(d.samples == plain.samples);
    }
    // Without the skip, the decoy in the body would be found and would
    // change the start of decoding.
    Decoded decoyed = decode(concat(body, mp3));
    ASSERT_EQ(decoyed.error, nullptr);
    EXPECT_NE(decoyed.samples.size(), plain.samples.size());
}

TEST(Mp3Decode, TheSearchWindowEnds65536BytesAfterTheTags)
{
    const Bytes mp3 = read_fixture("mp3/cbr_stereo.mp3");
    const Decoded plain = decode(mp3);
    // The footer's 10 bytes count as part of the tags: ignoring them would
    // move the window's start 10 bytes back and lose the frame at 65535.
    const Bytes tags = concat(id3_tag(100, 0), id3_tag(20, 0x10));
    struct Case {
        Bytes prefix;
        int gap;
        bool found;
    } cases[] = {
        {{}, 65535, true},
        {{}, 65536, false},
        {tags, 65535, true},
        {tags, 65536, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.prefix.size() << " bytes of tags, gap " << c.gap);
        Bytes data = concat(concat(c.prefix, Bytes(c.gap, 0)), mp3);
        Decoded d = decode(data);
        if (c.found) {
            ASSERT_EQ(d.error, nullptr) << d.error;
            EXPECT_TRUE(d.samples == plain.samples);
        } else {
            EXPECT_EQ(text(d.error), NOT_RECOGNISED);
            EXPECT_TRUE(d.samples.empty());
            EXPECT_EQ(d.rate, -1) << "rate written";
        }
    }
}

TEST(Mp3Decode, TagsRunningPastTheEndLeaveNothingToSearch)
{
    const Bytes mp3 = read_fixture("mp3/cbr_stereo.mp3");
    const int n = (int)mp3.size();
    const Bytes cases[] = {
        concat(id3_header(0x0FFFFFFF, 0), mp3),                          // 2^28 - 1
        concat(id3_header(0x0FFFFFFF, 0x10), mp3),
        concat(concat(id3_tag(100, 0), id3_header(0x0FFFFFFF, 0)), mp3),  // the second
        concat(id3_header(n, 0), mp3),                                    // ends on the end
        concat(id3_header(n - 10, 0x10), mp3),                           // with its footer
        concat(id3_header(n + 1, 0), mp3),
    };
    for (const Bytes &data : cases) {
        Decoded d = decode(data);
        EXPECT_EQ(text(d.error), NOT_RECOGNISED) << &data - cases;
        EXPECT_EQ(d.rate, -1) << &data - cases;
        EXPECT_TRUE(d.samples.empty());
    }
}

TEST(Mp3Decode, ALoneHeaderIsPassedOverOneByteAtATime)
{
    // A valid header whose length points into the next frame's body. The
    // search must go on at the next byte, not jump by that length, or the
    // "Info" frame four bytes later is missed.
    const Bytes mp3 = read_fixture("mp3/cbr_stereo.mp3");
    const Bytes lone = {0xFF, 0xFB, 0x90, 0x00};
    Decoded d = decode(concat(lone, mp3));
    ASSERT_EQ(d.error, nullptr);
    EXPECT_TRUE(d.samples == decode(mp3).samples);
}

TEST(Mp3Decode, TheShortestHeaderPairIs28Bytes)
{
    // Two MPEG-2 frames of 24 bytes (8 kbit/s, 24000 Hz) with empty side
    // information: they decode to silence.
    Bytes data(28, 0);
    const unsigned char h[] = {0xFF, 0xF3, 0x14, 0x00};
    memcpy(&data[0], h, 4);
    memcpy(&data[24], h, 4);
    Decoded d = decode(data);
    ASSERT_EQ(d.error, nullptr) << d.error;
    EXPECT_EQ(d.rate, 24000);
    EXPECT_EQ(d.samples, std::vector<float>(576, 0.0f));

    for (size_t n = 0; n < 28; n++) {
        Decoded cut = decode(Bytes(data.begin(), data.begin() + n));
        EXPECT_EQ(text(cut.error), NOT_RECOGNISED) << n;
        EXPECT_EQ(cut.rate, -1) << n;
    }
}

TEST(Mp3Decode, AHeaderPairWithoutADecodableFrameIsNoAudio)
{
    // An MPEG-1 header and, at its length, an MPEG-2 header: a pair to the
    // search, but frames that disagree, which the decoder never accepts.
    Bytes data(417 + 24 + 10, 0);
    const unsigned char h1[] = {0xFF, 0xFB, 0x90, 0x00}, h2[] = {0xFF, 0xF3, 0x14, 0x00};
    memcpy(&data[0], h1, 4);
    memcpy(&data[417], h2, 4);

    Decoded d = decode(data);
    EXPECT_EQ(text(d.error), NO_AUDIO);
    EXPECT_EQ(d.rate, 0);
    EXPECT_TRUE(d.samples.empty());

    // With "Info" in the first frame its silence stays in the buffer.
    memcpy(&data[36], "Info", 4);
    d = decode(data);
    EXPECT_EQ(text(d.error), NO_AUDIO);
    EXPECT_EQ(d.rate, 0);
    EXPECT_EQ(d.samples, std::vector<float>(1152, 0.0f));
}

// ---- the timeline where frames cannot be decoded --------------------------

// main_data_begin of the frame at p: how far back its audio data begins.
int main_data_begin(const Bytes &b, int p)
{
    const unsigned char *h = &b[p];
    bool mpeg1 = (h[1] >> 3 & 3) == 3;
    int s = (h[1] & 1) ? 4 : 6;  // after the header and any checksum
    return mpeg1 ? (b[p + s] << 1 | b[p + s + 1] >> 7) : b[p + s];
}

TEST(Mp3Decode, FramesWithoutTheirReservoirBecomeSilence)
{
    struct Case {
        const char *name;
        int frame_samples;
        int rate;
    } cases[] = {{"cbr_stereo.mp3", 1152, 44100}, {"mpeg2_mono.mp3", 576, 16000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes mp3 = read_fixture(std::string("mp3/") + c.name);
        std::vector<int> at_ = frame_positions(mp3);
        // Start mid-way, at a frame whose audio data begins in earlier frames.
        size_t k = 5;
        while (k < at_.size() && main_data_begin(mp3, at_[k]) == 0)
            k++;
        ASSERT_LT(k + 5, at_.size());
        const Bytes cut(mp3.begin() + at_[k], mp3.end());
        const size_t frames = at_.size() - k;

        Decoded d = decode(cut);
        ASSERT_EQ(d.error, nullptr) << d.error;
        EXPECT_EQ(d.rate, c.rate);
        // Every frame keeps its place in the timeline ...
        ASSERT_EQ(d.samples.size(), frames * c.frame_samples);
        // ... those the decoder could not decode yet as a frame of silence.
        const std::vector<float> decoded = minimp3_mono(cut, 0);
        ASSERT_LT(decoded.size(), d.samples.size());
        const size_t silent = d.samples.size() - decoded.size();
        EXPECT_EQ(silent % c.frame_samples, 0u);
        for (size_t i = 0; i < silent; i++)
            ASSERT_EQ(d.samples[i], 0.0f) << i;
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), d.samples.begin() + silent));
    }
}

TEST(Mp3Decode, AStreamCutInsideAFrameKeepsTheFramesBeforeTheCut)
{
    const Bytes mp3 = read_fixture("mp3/cbr_stereo.mp3");
    const std::vector<int> at_ = frame_positions(mp3);
    ASSERT_GT(at_.size(), 21u);
    const Bytes cut(mp3.begin(), mp3.begin() + at_[20] + 200);

    Decoded d = decode(cut);
    ASSERT_EQ(d.error, nullptr) << d.error;
    EXPECT_EQ(d.rate, 44100);
    // The "Info" silence and frames 1 to 19; nothing of the cut frame.
    EXPECT_EQ(d.samples.size(), 20u * 1152);
    std::vector<float> expected(1152, 0.0f);
    std::vector<float> frames = minimp3_mono(cut, at_[1]);
    expected.insert(expected.end(), frames.begin(), frames.end());
    EXPECT_TRUE(d.samples == expected);
}

// The result of any input is one of the three outcomes, with the rate that
// goes with it.
void expect_consistent(const Decoded &d, const std::string &what)
{
    if (!d.error) {
        EXPECT_GT(d.rate, 0) << what;
    } else if (d.error == NOT_RECOGNISED) {
        EXPECT_EQ(d.rate, -1) << what;
        EXPECT_TRUE(d.samples.empty()) << what;
    } else {
        EXPECT_EQ(text(d.error), NO_AUDIO) << what;
        EXPECT_EQ(d.rate, 0) << what;
    }
}

TEST(Mp3Decode, CutDamagedAndRandomBytesStayInsideTheData)
{
    // Run under the sanitizers, every read past the exact-size copy fails.
    const Bytes vbr = read_fixture("mp3/vbr_stereo.mp3");
    for (size_t n = 0; n <= vbr.size(); n += n < 1000 ? 1 : 97) {
        Decoded d = decode(Bytes(vbr.begin(), vbr.begin() + n));
        expect_consistent(d, "prefix " + std::to_string(n));
        if (n < 28) {
            EXPECT_EQ(text(d.error), NOT_RECOGNISED) << n;
        }
        if (!d.error) {
            EXPECT_EQ(d.rate, 44100) << n;
            EXPECT_EQ(d.samples.size() % 1152, 0u) << n;
        }
    }

    std::mt19937 random(12345);
    const Bytes cbr = read_fixture("mp3/cbr_stereo.mp3");
    for (int round = 0; round < 150; round++) {
        Bytes damaged = round % 2 ? cbr : vbr;
        int flips = 1 + (int)(random() % 40);
        for (int i = 0; i < flips; i++)
            damaged[random() % damaged.size()] = (unsigned char)random();
        damaged.resize(damaged.size() - random() % 2000);
        expect_consistent(decode(damaged), "damaged, round " + std::to_string(round));
    }

    for (int round = 0; round < 200; round++) {
        // Short noise, and long noise rich in sync bytes and plausible headers.
        Bytes noise(round < 150 ? round : 70000);
        for (size_t i = 0; i < noise.size(); i++) {
            unsigned r = random();
            noise[i] = (round >= 150 && r % 5 == 0) ? 0xFF
                     : (round >= 150 && r % 5 == 1) ? (unsigned char)(0xE2 | (r >> 8 & 0x1D))
                                                    : (unsigned char)(r >> 16);
        }
        expect_consistent(decode(noise), "noise, round " + std::to_string(round));
    }
}

TEST(Mp3Decode, AFrameCountInTheTagSizesTheBlockUpFront)
{
    // The "Info" frame of the CBR fixture, then its audio frames over and
    // over: 1000 frames, more than the first block of 2^20 values holds.
    const Bytes one = read_fixture("mp3/cbr_stereo.mp3");
    const std::vector<int> at_ = frame_positions(one);
    ASSERT_GT(at_.size(), 10u);
    const Bytes head(one.begin(), one.begin() + at_[1]);
    const Bytes audio(one.begin() + at_[1], one.end());
    Bytes long_stream = head;
    int frames = 0;
    while (frames < 1000) {
        long_stream.insert(long_stream.end(), audio.begin(), audio.end());
        frames += (int)at_.size() - 1;
    }
    ASSERT_EQ(memcmp(&long_stream[36], "Info", 4), 0);
    const int bytes_hold = (int)long_stream.size() / 96 + 1;  // frames of 96 bytes

    struct Case {
        unsigned char flags;  // bit 0: the frame count is present
        int count;
        int capacity;         // of the block afterwards
    } cases[] = {
        {0x0F, frames, (frames + 1) * 1152},        // the one block, never grown
        {0x01, frames + 50, (frames + 51) * 1152},  // a little too many: room to spare
        {0x0E, frames, 1 << 21},                    // no count: the first block, doubled
        {0x0F, 100, 1 << 21},                       // fewer than the first block holds
        {0x0F, bytes_hold + 1, 1 << 21},            // more than the bytes can hold: a lie
        {0x0F, -1, 1 << 21},                        // 2^32 - 1
    };
    std::vector<float> first;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << (int)c.flags << ", count " << c.count);
        Bytes file = long_stream;
        file[36 + 7] = c.flags;
        for (int k = 0; k < 4; k++)
            file[36 + 8 + k] = (unsigned char)((unsigned)c.count >> (24 - 8 * k));
        sample_buffer buffer = {nullptr, 0, 0};
        int rate = 0;
        ASSERT_EQ(sp_decode_mp3(file.data(), (int)file.size(), &buffer, &rate), nullptr);
        EXPECT_EQ(buffer.capacity, c.capacity);
        EXPECT_EQ(buffer.count, (frames + 1) * 1152);
        // The same samples, however the block was sized.
        const std::vector<float> samples(buffer.data, buffer.data + buffer.count);
        if (first.empty())
            first = samples;
        EXPECT_TRUE(samples == first);
        free(buffer.data);
    }
}

// ---- running out of memory ----------------------------------------------------

TEST(Mp3Decode, RunningOutOfMemoryStopsAtOnceAndKeepsWhatWasAppended)
{
    const Bytes mp3 = read_fixture("mp3/cbr_stereo.mp3");
    const Decoded plain = decode(mp3);
    const int block = 1 << 20;

    struct Case {
        int filled;           // values in a block of 2^20 before the call
        int rate_after;       // -1: not written
    } cases[] = {
        {block, -1},          // the "Info" silence cannot be appended
        {block - 2000, 44100} // the silence fits, the first frame does not
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filled);
        sample_buffer buffer = {static_cast<float *>(malloc(block * sizeof(float))), c.filled, block};
        ASSERT_NE(buffer.data, nullptr);
        for (int i = 0; i < c.filled; i++)
            buffer.data[i] = 0.5f;
        int rate = -1;
        const char *error;
        {
            failing_alloc::Scope fail(0, true);
            error = sp_decode_mp3(mp3.data(), (int)mp3.size(), &buffer, &rate);
        }
        EXPECT_EQ(text(error), "out of memory");
        EXPECT_EQ(rate, c.rate_after);
        EXPECT_EQ(buffer.count, block);
        EXPECT_EQ(buffer.capacity, block);
        EXPECT_EQ(buffer.data[c.filled - 1], 0.5f);
        for (int i = c.filled; i < block; i++)
            ASSERT_EQ(buffer.data[i], plain.samples[i - c.filled]) << i;
        free(buffer.data);
    }
}

} // namespace
