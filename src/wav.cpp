// The WAV reader: walks the RIFF chunk list, checks the format chunk, and
// decodes integer PCM and 32-bit float itself, mixing stereo down to mono.
// MS ADPCM goes to sp_decode_adpcm, MPEG Layer 3 to the MP3 front end.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "decode.h"
#include "error_texts.h"

const char SP_NO_WAV_AUDIO[] = "no audio in the WAV file";

namespace {

const char NOT_WAV[] = "not a WAV file";
const char NO_FORMAT_OR_DATA[] = "a WAV file without its format or data";
const char BAD_RATE[] = "a WAV with an invalid sample rate";
const char BAD_SAMPLE_SIZE[] = "a WAV with an unsupported sample size";

const int FORMAT_PCM = 1;
const int FORMAT_ADPCM = 2;
const int FORMAT_FLOAT = 3;
const int FORMAT_MP3 = 85;

unsigned read_u16(const unsigned char *p)
{
    return (unsigned)p[0] | ((unsigned)p[1] << 8);
}

uint32_t read_u32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16)
           | ((uint32_t)p[3] << 24);
}

// One sample of `bytes` bytes as a single-precision value at full scale +-1.
float sample_value(const unsigned char *p, int bytes, int format)
{
    switch (bytes) {
    case 1:
        return (float)((int)p[0] - 128) * 0x1p-7f;
    case 2:
        return (float)(int16_t)read_u16(p) * 0x1p-15f;
    case 3:
        // The 24-bit value in the top of a 32-bit integer.
        return (float)(int32_t)(((uint32_t)p[0] << 8) | ((uint32_t)p[1] << 16)
                                | ((uint32_t)p[2] << 24)) * 0x1p-31f;
    default:
        if (format == FORMAT_FLOAT) {
            float f;
            memcpy(&f, p, sizeof f);
            return f;
        }
        return (float)(int32_t)read_u32(p) * 0x1p-31f;
    }
}

} // namespace

const char *sp_decode_wav(const unsigned char *data, int length,
                          sample_buffer *buffer, int *rate, char *message,
                          int message_size)
{
    if (length < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0)
        return NOT_WAV;
    if (length < 20)
        return NO_FORMAT_OR_DATA;

    // Chunk walk. Positions are 64-bit so that no size field can wrap them;
    // every body length is cut to the bytes that are there.
    const unsigned char *fmt = NULL, *body = NULL;
    int64_t fmt_length = 0, data_length = 0;
    int64_t p = 12;
    while (p + 8 <= length) {
        const int32_t size = (int32_t)read_u32(data + p + 4);
        const int64_t remaining = length - (p + 8);
        const int64_t cut = size < 0 || size > remaining ? remaining : size;
        if (memcmp(data + p, "fmt ", 4) == 0) {
            fmt = data + p + 8;
            fmt_length = cut;
        } else if (memcmp(data + p, "data", 4) == 0) {
            body = data + p + 8;
            data_length = cut;
        }
        if (size < 0 || (fmt && body))
            break;  // a negative size runs to the end of the input
        p += 8 + (int64_t)size + (size & 1);
    }
    if (!fmt || fmt_length < 16 || !body)
        return NO_FORMAT_OR_DATA;

    const int format = (int)read_u16(fmt);
    const int channels = (int)read_u16(fmt + 2);
    const uint32_t sample_rate = read_u32(fmt + 4);
    const int bits = (int)read_u16(fmt + 14);

    // The rate is kept even when the checks below refuse the file.
    *rate = (int32_t)sample_rate;
    if (channels != 1 && channels != 2) {
        snprintf(message, (size_t)message_size, "a WAV with %d channels (Etterna plays 1 or 2)",
                 channels);
        return message;
    }
    if (sample_rate < 4000 || sample_rate > 100000)
        return BAD_RATE;
    if (format == FORMAT_MP3) {
        *rate = 0;
        return sp_decode_mp3(body, (int)data_length, buffer, rate);
    }
    if (format == FORMAT_ADPCM)
        return sp_decode_adpcm(fmt, (int)fmt_length, body, (int)data_length, buffer);
    if (format != FORMAT_PCM && format != FORMAT_FLOAT) {
        snprintf(message, (size_t)message_size, "a WAV in a format Etterna does not play (%d)",
                 format);
        return message;
    }

    const int bytes = (bits + 7) / 8;
    if (bytes < 1 || bytes > 4 || (format == FORMAT_FLOAT && bits != 32))
        return BAD_SAMPLE_SIZE;
    const int frame_size = bytes * channels;
    const int64_t frames = data_length / frame_size;  // a partial frame is dropped
    if (frames == 0)
        return SP_NO_WAV_AUDIO;

    sp_reserve(buffer, (int)frames);  // at most the chunk's byte count

    const float divisor = (float)channels;
    const unsigned char *frame = body;
    for (int64_t f = 0; f < frames; f++, frame += frame_size) {
        float sum = 0.0f;
        for (int c = 0; c < channels; c++)
            sum += sample_value(frame + c * bytes, bytes, format) / divisor;
        if (!sp_push(buffer, sum))
            return SP_OUT_OF_MEMORY;
    }
    return NULL;
}
