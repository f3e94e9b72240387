// Ogg Vorbis and FLAC listening files: FLAC decoded back by libFLAC sample
// for sample; Ogg by the library, which plays it at the same length and
// with each tick still where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <syncprobe.h>

#include "listen/encoders.h"

#ifdef SYNCPROBE_FLAC
#include <FLAC/stream_decoder.h>
#endif

namespace {

// Two seconds of a soft tone with a tick every half second.
stereo_pcm tone_with_ticks(int rate)
{
    // The tone is mono: 2 * rate values of a 220 Hz sine at amplitude 0.2.
    std::vector<float> music(static_cast<size_t>(2 * rate));
    for (size_t i = 0; i < music.size(); ++i)
        music[i] = static_cast<float>(0.2 * std::sin(2 * 3.14159265 * 220 * static_cast<double>(i) / rate));
    std::vector<tick> ticks;
    for (int k = 0; k < 4; ++k)
        ticks.push_back({static_cast<int64_t>(k) * rate / 2 + 100, k == 0});
    return mix_ticks(music.data(), static_cast<int64_t>(music.size()), rate, ticks,
                     levels_for(music.data(), static_cast<int64_t>(music.size())),
                     {0, static_cast<int64_t>(music.size())});
}

#ifdef SYNCPROBE_FLAC
// State shared by the libFLAC callbacks: bytes is the encoded stream, at is the read position in
// it, and samples collects the decoded values, interleaved per frame.
struct flac_read {
    std::string bytes;
    size_t at = 0;
    std::vector<int16_t> samples;
    unsigned rate = 0, channels = 0;
};

FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *n,
                                      void *data)
{
    flac_read &f = *static_cast<flac_read *>(data);
    // Hands libFLAC at most what is left. Zero bytes left returns END_OF_STREAM, which ends
    // process_until_end_of_stream.
    size_t k = std::min(*n, f.bytes.size() - f.at);
    std::memcpy(buffer, f.bytes.data() + f.at, k);
    f.at += k;
    *n = k;
    return k ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                        const FLAC__int32 *const buffer[], void *data)
{
    flac_read &f = *static_cast<flac_read *>(data);
    // Channels are interleaved within each frame and narrowed to int16_t, so the vector compares
    // directly with pcm.samples at 622.
    for (unsigned i = 0; i < frame->header.blocksize; ++i)
        for (unsigned c = 0; c < frame->header.channels; ++c)
            f.samples.push_back(static_cast<int16_t>(buffer[c][i]));
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void metadata_cb(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *m, void *data)
{
    flac_read &f = *static_cast<flac_read *>(data);
    if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
        f.rate = m->data.stream_info.sample_rate;
        f.channels = m->data.stream_info.channels;
    }
}

// Decoder errors are ignored here; a broken stream shows up instead as a failed process call or as
// samples that differ.
void error_cb(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {}
#endif

} // namespace

TEST(ListenEncoders, WavIsAlwaysBuilt)
{
    EXPECT_TRUE(listen_format_built(listen_format::wav));
    stereo_pcm pcm = tone_with_ticks(8000);
    std::string bytes, error;
    ASSERT_TRUE(encode_listening(listen_format::wav, pcm, bytes, error)) << error;
    // 44 header bytes plus two bytes for each 16-bit value in pcm.samples.
    EXPECT_EQ(bytes.size(), 44 + pcm.samples.size() * 2);
}

#ifdef SYNCPROBE_FLAC
TEST(ListenEncoders, FlacHoldsExactlyTheMixedSamples)
{
    stereo_pcm pcm = tone_with_ticks(44100);
    flac_read f;
    std::string error;
    ASSERT_TRUE(encode_listening(listen_format::flac, pcm, f.bytes, error)) << error;
    ASSERT_EQ(f.bytes.compare(0, 4, "fLaC"), 0);
    EXPECT_LT(f.bytes.size(), pcm.samples.size() * 2); // smaller than the WAV's samples
    FLAC__StreamDecoder *dec = FLAC__stream_decoder_new();
    ASSERT_EQ(FLAC__stream_decoder_init_stream(dec, read_cb, nullptr, nullptr, nullptr, nullptr,
                                               write_cb, metadata_cb, error_cb, &f),
              FLAC__STREAM_DECODER_INIT_STATUS_OK);
    EXPECT_TRUE(FLAC__stream_decoder_process_until_end_of_stream(dec));
    FLAC__stream_decoder_delete(dec);
    EXPECT_EQ(f.rate, 44100u);
    EXPECT_EQ(f.channels, 2u);
    // Exact equality, value for value, confirms that FLAC is lossless here.
    EXPECT_EQ(f.samples, pcm.samples);
}
#endif

#ifdef SYNCPROBE_OGG_VORBIS
TEST(ListenEncoders, OggVorbisPlaysTheSameLengthWithTheTicksInPlace)
{
    const int rate = 44100;
    stereo_pcm pcm = tone_with_ticks(rate);
    std::string bytes, error;
    ASSERT_TRUE(encode_listening(listen_format::ogg, pcm, bytes, error)) << error;
    ASSERT_EQ(bytes.compare(0, 4, "OggS"), 0);
    sp_song *song = sp_decode(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(sp_error(song), nullptr) << sp_error(song);
    EXPECT_EQ(sp_rate(song), rate);
    int count = 0;
    const float *samples = sp_samples(song, &count);
    // One decoded value per frame of the stereo mix, so the Ogg file plays for the same length.
    ASSERT_EQ(count, pcm.frames());
    // Lossy, but close: each tick's start stands out of the quiet tone at
    // the sample where it was mixed in.
    for (int k = 0; k < 4; ++k) {
        int at = k * rate / 2 + 100;
        double before = 0, after = 0;
        // Compares the 38 samples ending two before the tick with the mix's left channel, scaled
        // by 32767 into -1..1. Before the tick starts, the decoded audio stays within 0.05 of the
        // mix.
        for (int i = at - 40; i < at - 2; ++i)
            before = std::max(before, std::fabs(samples[i] - pcm.samples[2 * static_cast<size_t>(i)] / 32767.0));
        after = std::fabs(samples[at]);
        EXPECT_LT(before, 0.05) << "tick " << k;
        // At the tick's first sample the decoded value still matches the mix within 0.05, so the
        // tick has not moved.
        EXPECT_NEAR(samples[at], pcm.samples[2 * static_cast<size_t>(at)] / 32767.0, 0.05) << "tick " << k;
        EXPECT_GT(after, 0.1) << "tick " << k;
    }
    sp_free(song);
}
#endif
