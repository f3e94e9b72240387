// What a WAV file's header says of its audio: the format code of its "fmt "
// chunk and the size of its data, read without decoding anything.
#pragma once
#include <cstddef>
#include <cstdint>

// WAVE_FORMAT_EXTENSIBLE: the wrapper ffmpeg and sox put around 24-bit and
// float audio, which the games do not play.
const unsigned WAV_FORMAT_EXTENSIBLE = 0xFFFE;

struct wav_header {
    bool wav = false;            // "RIFF....WAVE"
    bool has_format = false;     // a "fmt " chunk before the data
    unsigned format = 0;         // its format code as written (1 PCM, 3 float, 0xFFFE ...)
    unsigned sub_format = 0;     // extensible: the first two bytes of the sub-format, else `format`
    uint32_t rate = 0;
    unsigned block_align = 0;
    bool has_fact = false;       // a "fact" chunk: the sample count of compressed data
    uint32_t fact = 0;
    bool has_data = false;       // the "data" chunk was reached (the walk stops there)
    uint32_t data_length = 0;    // its size as written (0xFFFFFFFF: streaming, unknown)
};

// The header of the WAV in `data`; `wav` false when it is none.
wav_header read_wav_header(const unsigned char *data, size_t size);
