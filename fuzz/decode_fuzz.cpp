// Any bytes through sp_decode: the format dispatch and every decoder (MP3,
// Ogg Vorbis through our patched stb_vorbis, WAV with PCM, float, MS ADPCM
// and MP3 inside), then the onset curve. libFuzzer hands over a block of
// exactly `size` bytes, so a read past the input is caught.
#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    decode_and_check(data, size);
    return 0;
}
