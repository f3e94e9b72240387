// The Ogg Vorbis front end: opens the stream with stb_vorbis, mixes every
// decoded frame down to mono and closes the decoder.
#include <limits.h>
#include <stddef.h>

#include "decode.h"
#include "error_texts.h"

#include "stb_vorbis_config.h"
#define STB_VORBIS_HEADER_ONLY
#include "stb_vorbis.h"

namespace {
const char UNREADABLE[] = "could not read the OGG file";
const char NO_AUDIO[] = "no audio in the OGG file";
} // namespace

const char *sp_decode_ogg(const unsigned char *data, int length,
                          sample_buffer *buffer, int *rate)
{
    int error = VORBIS__no_error;
    stb_vorbis *vorbis = stb_vorbis_open_memory(data, length, &error, NULL);
    if (!vorbis) {
        // An allocation that failed while the headers were read is no fault
        // of the file: say so rather than call the file unreadable.
        if (error == VORBIS_outofmem)
            return SP_OUT_OF_MEMORY;
        return UNREADABLE;
    }

    const stb_vorbis_info info = stb_vorbis_get_info(vorbis);
    // The header's rate is 32 bits unsigned, the song's a signed int: a
    // stream that claims 2^31 Hz or more would decode to a negative rate and
    // duration, so it is refused like any other unreadable header.
    if (info.sample_rate > (unsigned)INT_MAX) {
        stb_vorbis_close(vorbis);
        return UNREADABLE;
    }
    *rate = (int)info.sample_rate;
    const int channels = info.channels;
    const float divisor = (float)channels;
    const int start = buffer->count;

    // A frame of 0 samples or less ends the stream, whether it ended or
    // decoding failed: what came before is kept.
    float **output;
    int n;
    while ((n = stb_vorbis_get_frame_float(vorbis, NULL, &output)) > 0) {
        for (int i = 0; i < n; i++) {
            float m = 0.0f;
            for (int k = 0; k < channels; k++)
                m = m + output[k][i] / divisor;
            if (!sp_push(buffer, m)) {
                stb_vorbis_close(vorbis);
                return SP_OUT_OF_MEMORY;
            }
        }
    }
    stb_vorbis_close(vorbis);
    return buffer->count > start ? NULL : NO_AUDIO;
}
