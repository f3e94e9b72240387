// The MP3 front end: skips ID3v2 tags, finds the first pair of Layer III
// headers, honours an "Info" or "Xing" tag frame and decodes every frame
// with minimp3, keeping the sample timeline aligned with the file's frames.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#define MINIMP3_FLOAT_OUTPUT
#include "minimp3.h"

#include "decode.h"
#include "error_texts.h"

namespace {

const int KBPS_V1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const int KBPS_V2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
const int RATES[12] = {11025, 12000, 8000, 0, 0, 0, 22050, 24000, 16000, 44100, 48000, 32000};

const char NO_AUDIO[] = "no audio in the MP3";
const int SEARCH_WINDOW = 65536;

// Appends `count` zeros: one frame of silence in the timeline.
int push_silence(sample_buffer *buffer, int count)
{
    for (int i = 0; i < count; i++)
        if (!sp_push(buffer, 0.0f))
            return 0;
    return 1;
}

// Makes room for the timeline that the frame count of a "Xing" or "Info"
// tag at `tag` announces (one frame more, for the "Info" silence), so that
// the sample block need not grow on the way. A count that the bytes from the
// first frame on could not hold, even in frames of the smallest size, is a
// lie and is ignored.
void reserve_announced(const unsigned char *data, int length, int first, int version,
                       const unsigned char *tag, int frame_samples, sample_buffer *buffer)
{
    const int64_t tag_at = tag - data;
    if (tag_at + 12 > length || !(tag[7] & 1))
        return;  // no frame count
    const int64_t frames = ((int64_t)tag[8] << 24) | (tag[9] << 16) | (tag[10] << 8) | tag[11];
    // 32 kbit/s at 48000 Hz (MPEG-1), 8 kbit/s at 24000 or 12000 Hz.
    const int smallest = version == 3 ? 96 : version == 2 ? 24 : 48;
    if (frames > (length - first) / smallest + 1)
        return;
    const int64_t values = (frames + 1) * frame_samples;
    sp_reserve(buffer, values < INT_MAX ? (int)values : INT_MAX);
}

} // namespace

int frame_at(const unsigned char *data, int length, int pos,
             int *frame_length, int *version, int *mono)
{
    if (pos < 0 || (int64_t)pos + 3 >= length)
        return 0;
    const unsigned char *h = data + pos;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return 0;
    const int ver = (h[1] >> 3) & 3;
    const int layer = (h[1] >> 1) & 3;
    const int bitrate = h[2] >> 4;
    const int rate_index = (h[2] >> 2) & 3;
    if (layer != 1 || ver == 1 || bitrate == 0 || bitrate == 15 || rate_index == 3)
        return 0;
    const int factor = ver == 3 ? 144 : 72;
    const int kbps = ver == 3 ? KBPS_V1[bitrate] : KBPS_V2[bitrate];
    const int rate = RATES[ver * 3 + rate_index];
    *frame_length = factor * kbps * 1000 / rate + ((h[2] >> 1) & 1);
    *version = ver;
    *mono = (h[3] >> 6) == 3;
    return 1;
}

const char *sp_decode_mp3(const unsigned char *data, int length,
                          sample_buffer *buffer, int *rate)
{
    // ID3v2 tags, as many as follow each other. Positions are 64-bit so that
    // no tag size can wrap them.
    int64_t p = 0;
    while (p + 9 < length && memcmp(data + p, "ID3", 3) == 0) {
        const unsigned char *t = data + p;
        int64_t size = ((int64_t)(t[6] & 0x7F) << 21) | ((t[7] & 0x7F) << 14)
                       | ((t[8] & 0x7F) << 7) | (t[9] & 0x7F);
        p += 10 + size + ((t[5] & 0x10) ? 10 : 0);
    }

    // The first frame: a valid header followed by another at its length.
    int64_t end = p + SEARCH_WINDOW < length ? p + SEARCH_WINDOW : length;
    int first = -1, first_length = 0, version = 0, mono = 0;
    for (int64_t j = p; j < end; j++) {
        int len, ver, mon, len2, ver2, mon2;
        if (frame_at(data, length, (int)j, &len, &ver, &mon)
            && j + len < length
            && frame_at(data, length, (int)(j + len), &len2, &ver2, &mon2)) {
            first = (int)j;
            first_length = len;
            version = ver;
            mono = mon;
            break;
        }
    }
    if (first < 0)
        return SP_NOT_RECOGNISED;

    // The tag frame sits behind the header and the side information.
    const int mpeg1 = version == 3;
    const int frame_samples = mpeg1 ? 1152 : 576;
    const int tag_offset = mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    const unsigned char *tag = data + first + tag_offset;
    int offset = first;
    if (memcmp(tag, "Info", 4) == 0 || memcmp(tag, "Xing", 4) == 0)
        reserve_announced(data, length, first, version, tag, frame_samples, buffer);
    if (memcmp(tag, "Info", 4) == 0) {
        // An "Info" frame stands in the timeline as one frame of silence.
        if (!push_silence(buffer, frame_samples))
            return SP_OUT_OF_MEMORY;
        offset = first + first_length;
    } else if (memcmp(tag, "Xing", 4) == 0) {
        offset = first + first_length;
    }

    mp3dec_t decoder;
    mp3dec_init(&decoder);
    *rate = 0;
    float pcm[MINIMP3_MAX_SAMPLES_PER_FRAME];

    while (offset < length) {
        mp3dec_frame_info_t info;
        memset(&info, 0, sizeof info);
        const int n = mp3dec_decode_frame(&decoder, data + offset, length - offset, pcm, &info);
        if (info.frame_bytes == 0)
            break;
        if (n > 0) {
            if (*rate == 0)
                *rate = info.hz;
            const int channels = info.channels;
            const float divisor = (float)channels;
            // The mono values overwrite the frame's PCM from the front: value
            // i lands at or before the first one it is made of.
            if (channels == 2) {
                for (int i = 0; i < n; i++)
                    pcm[i] = (0.0f + pcm[2 * i] / 2.0f) + pcm[2 * i + 1] / 2.0f;
            } else {
                for (int i = 0; i < n; i++) {
                    float m = 0.0f;
                    for (int k = 0; k < channels; k++)
                        m = m + pcm[i * channels + k] / divisor;
                    pcm[i] = m;
                }
            }
            if (!sp_push_many(buffer, pcm, n))
                return SP_OUT_OF_MEMORY;
        } else if (info.hz != 0 && info.layer == 3 && decoder.header[0] != 0) {
            // A frame accepted whose main data lies before the start of
            // decoding (a short bit reservoir): silence keeps the timeline.
            if (*rate == 0)
                *rate = info.hz;
            if (!push_silence(buffer, frame_samples))
                return SP_OUT_OF_MEMORY;
        }
        offset += info.frame_bytes;
    }
    return *rate != 0 ? NULL : NO_AUDIO;
}
