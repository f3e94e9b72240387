// What every fuzzer checks of a song after a decode: the result is a
// library text or success, and the song is consistent with it. A broken
// expectation traps, which libFuzzer reports like a crash.
#pragma once
#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include "song.h"
#include "library_texts.h"

#define FUZZ_EXPECT(condition) \
    do {                       \
        if (!(condition))      \
            __builtin_trap();  \
    } while (0)

// Reads every sample, so that a count larger than the block is caught.
inline void check_decoded(const sp_song *song)
{
    if (!song)
        return; // out of memory: the one null result
    const char *error = sp_error(song);
    FUZZ_EXPECT(!error || library_texts::known(error));
    int count = -1;
    const float *samples = sp_samples(song, &count);
    FUZZ_EXPECT(count >= 0);
    FUZZ_EXPECT(count == 0 || samples);
    volatile float sum = 0;
    for (int i = 0; i < count; ++i)
        sum = sum + samples[i];
    if (!error) {
        FUZZ_EXPECT(count > 0 && sp_rate(song) > 0);
        FUZZ_EXPECT(song->onsets && song->onset_count >= 0);
        FUZZ_EXPECT(isfinite(sp_duration(song)));
    } else {
        FUZZ_EXPECT(!song->onsets);
    }
}

// Decodes the input as sp_decode does for any host and checks the song.
inline void decode_and_check(const uint8_t *data, size_t size)
{
    if (size > INT_MAX)
        return;
    sp_song *song = sp_decode(data, (int)size);
    check_decoded(song);
    sp_free(song);
}
