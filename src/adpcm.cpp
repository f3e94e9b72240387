// The MS ADPCM branch of the WAV reader: 4-bit nibbles in blocks that each
// restart the predictor from a header, mixed down to mono like PCM.
#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "decode.h"
#include "error_texts.h"

namespace {

const char NOT_4_BIT[] = "an ADPCM WAV that is not 4-bit";
const char NO_COEFFICIENTS[] = "ADPCM WAV without its coefficients";
const char BROKEN_HEADER[] = "ADPCM WAV with a broken header";

// Delta adaptation per nibble (read unsigned), in units of 1/256.
const int32_t adaption[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                              768, 614, 512, 409, 307, 230, 230, 230};

struct channel_state {
    int32_t c1, c2;  // coefficient pair
    int32_t delta;   // kept within signed 16 bits
    int32_t sample1; // newer
    int32_t sample2; // older
};

int16_t read_s16(const unsigned char *p)
{
    return (int16_t)(uint16_t)(p[0] | (p[1] << 8));
}

// Decodes one nibble (0..15) and returns the new sample.
int32_t expand_nibble(channel_state *s, int nibble)
{
    const int32_t n = nibble >= 8 ? nibble - 16 : nibble;
    // Two 16-bit products can sum past 32 bits: predict in 64.
    const int64_t p = (int64_t)s->sample1 * s->c1 + (int64_t)s->sample2 * s->c2;
    int64_t sample = p / 256 + (int64_t)n * s->delta;  // '/' truncates toward zero
    if (sample > 32767)
        sample = 32767;
    if (sample < -32768)
        sample = -32768;
    s->sample2 = s->sample1;
    s->sample1 = (int32_t)sample;

    // The delta is a 16-bit field: keep its low 16 bits, signed, then floor.
    int32_t delta = s->delta * adaption[nibble] / 256;
    delta &= 0xFFFF;
    if (delta >= 0x8000)
        delta -= 0x10000;
    s->delta = delta < 16 ? 16 : delta;
    return s->sample1;
}

} // namespace

const char *sp_decode_adpcm(const unsigned char *fmt, int fmt_length,
                            const unsigned char *data, int data_length,
                            sample_buffer *buffer)
{
    const int channels = fmt[2] | (fmt[3] << 8);  // 1 or 2, checked by the reader
    const int block_align = fmt[12] | (fmt[13] << 8);
    const int bits = fmt[14] | (fmt[15] << 8);
    if (bits != 4)
        return NOT_4_BIT;
    if (fmt_length < 22)
        return NO_COEFFICIENTS;
    const int samples_per_block = read_s16(fmt + 18);
    const int coefficient_count = read_s16(fmt + 20);
    if (coefficient_count < 1 || fmt_length < 22 + 4 * coefficient_count
        || samples_per_block < 2 || block_align <= 7 * channels)
        return BROKEN_HEADER;

    const int header_size = 7 * channels;
    const float divisor = (float)channels;
    // Every block yields its two header frames and a frame per nibble of
    // each channel, up to the samples per block the header gives.
    const int64_t per_block = 2 + (int64_t)(block_align - header_size) * 2 / channels;
    const int64_t blocks = ((int64_t)data_length + block_align - 1) / block_align;
    const int64_t announced = blocks * (per_block < samples_per_block ? per_block : samples_per_block);
    sp_reserve(buffer, announced < INT_MAX ? (int)announced : INT_MAX);
    int64_t produced = 0;
    int64_t start = 0;
    for (; start + header_size <= data_length; start += block_align) {
        const unsigned char *h = data + start;
        channel_state state[2];
        for (int c = 0; c < channels; c++) {
            int index = (int8_t)h[c];
            if (index < 0 || index >= coefficient_count)
                index = 0;  // out of range: the first pair, as decoders commonly do
            state[c].c1 = read_s16(fmt + 22 + 4 * index);
            state[c].c2 = read_s16(fmt + 24 + 4 * index);
            state[c].delta = read_s16(h + channels + 2 * c);
            state[c].sample1 = read_s16(h + 3 * channels + 2 * c);
            state[c].sample2 = read_s16(h + 5 * channels + 2 * c);
        }

        const int64_t left = data_length - (start + header_size);
        const int64_t nibble_bytes = left < block_align - header_size ? left
                                                                      : block_align - header_size;
        if (nibble_bytes == 0)
            break;  // a header alone yields nothing

        // The two header samples, the older first.
        float older = 0.0f, newer = 0.0f;
        for (int c = 0; c < channels; c++) {
            older += (float)state[c].sample2 * 0x1p-15f / divisor;
            newer += (float)state[c].sample1 * 0x1p-15f / divisor;
        }
        if (!sp_push(buffer, older) || !sp_push(buffer, newer))
            return SP_OUT_OF_MEMORY;
        produced += 2;

        // A short block (a truncated file) yields the frames its bytes hold
        // and nothing more: no padding value is invented at the cut.
        const unsigned char *nibbles = h + header_size;
        const int64_t nibble_count = nibble_bytes * 2;
        int64_t next = 0;
        for (int frame = 2; frame < samples_per_block && next + channels <= nibble_count;
             frame++) {
            float sum = 0.0f;
            for (int c = 0; c < channels; c++, next++) {
                const unsigned char byte = nibbles[next >> 1];
                const int nibble = (next & 1) ? (byte & 0x0F) : (byte >> 4);
                sum += (float)expand_nibble(&state[c], nibble) * 0x1p-15f / divisor;
            }
            if (!sp_push(buffer, sum))
                return SP_OUT_OF_MEMORY;
            produced++;
        }
    }

    // A data chunk too short for one decodable block is reported like an
    // empty PCM data chunk rather than as a song without samples.
    return produced > 0 ? NULL : SP_NO_WAV_AUDIO;
}
