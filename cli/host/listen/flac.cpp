// FLAC through libFLAC: lossless, so the file holds exactly the mixed
// samples, in a third to a half of the WAV's size.
#include "listen/encoders.h"

#include <FLAC/stream_encoder.h>
#include <vector>

namespace {

// Frames handed to the encoder per call; each frame is two interleaved samples, so a block holds
// up to 8192 values.
const int64_t FRAMES_PER_WRITE = 4096;

// The file in memory, written where the encoder says (it goes back to
// complete the stream's header at the end).
struct memory_file {
    std::string bytes;
    size_t at = 0;
};

FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder *, const FLAC__byte buffer[],
                                           size_t n, uint32_t, uint32_t, void *data)
{
    memory_file &f = *static_cast<memory_file *>(data);
    // The string grows only when a write runs past its end; a write after a seek back overwrites
    // the bytes already there.
    if (f.at + n > f.bytes.size())
        f.bytes.resize(f.at + n);
    f.bytes.replace(f.at, n, reinterpret_cast<const char *>(buffer), n);
    f.at += n;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder *, FLAC__uint64 offset, void *data)
{
    memory_file &f = *static_cast<memory_file *>(data);
    // An offset past the current end is refused, while the end itself is accepted.
    if (offset > f.bytes.size())
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    f.at = static_cast<size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder *, FLAC__uint64 *offset, void *data)
{
    *offset = static_cast<memory_file *>(data)->at;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

} // namespace

bool flac_bytes(const stereo_pcm &pcm, std::string &bytes, std::string &error)
{
    FLAC__StreamEncoder *enc = FLAC__stream_encoder_new();
    if (!enc) {
        error = "out of memory";
        return false;
    }
    memory_file file;
    // A false from any setter stops the chain and skips both init and the encoding loop.
    bool ok = FLAC__stream_encoder_set_channels(enc, 2) &&
              FLAC__stream_encoder_set_bits_per_sample(enc, 16) &&
              FLAC__stream_encoder_set_sample_rate(enc, static_cast<uint32_t>(pcm.rate)) &&
              FLAC__stream_encoder_set_compression_level(enc, 5) &&
              FLAC__stream_encoder_set_total_samples_estimate(
                  enc, static_cast<FLAC__uint64>(pcm.frames()));
    // With seek and tell given, libFLAC can go back into memory_file at finish and rewrite the
    // stream's header.
    if (ok && FLAC__stream_encoder_init_stream(enc, write_bytes, seek_to, tell, nullptr, &file) !=
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        ok = false;
    std::vector<FLAC__int32> block;
    for (int64_t at = 0; ok && at < pcm.frames(); at += FRAMES_PER_WRITE) {
        int64_t n = std::min(FRAMES_PER_WRITE, pcm.frames() - at);
        // Samples are 16-bit interleaved left/right, so frame `at` starts at index 2*at and is
        // widened to FLAC__int32; 10000 frames go in as blocks of 4096, 4096 and 1808.
        block.assign(pcm.samples.begin() + 2 * at, pcm.samples.begin() + 2 * (at + n));
        ok = FLAC__stream_encoder_process_interleaved(enc, block.data(), static_cast<uint32_t>(n));
    }
    if (ok)
        ok = FLAC__stream_encoder_finish(enc);
    // The text of the encoder's state at the moment of failure becomes the reason.
    if (!ok)
        error = FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(enc)];
    FLAC__stream_encoder_delete(enc);
    // On failure `bytes` is left as it was.
    if (ok)
        bytes.swap(file.bytes);
    return ok;
}
