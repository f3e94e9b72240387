// Every error text the library may leave in a song, for tests and fuzzers
// that feed it damaged input: whatever happens, the result must be one of
// these (or success), never some other text and never a fault.
#pragma once
#include <string.h>

namespace library_texts {

// The fixed texts of decoding, measuring and mapping.
inline const char *const FIXED[] = {
    "out of memory",
    "cannot open the music file",
    "not an MP3, OGG or WAV file",
    "no audio in the MP3",
    "could not read the OGG file",
    "no audio in the OGG file",
    "not a WAV file",
    "a WAV file without its format or data",
    "a WAV with an invalid sample rate",
    "a WAV with an unsupported sample size",
    "no audio in the WAV file",
    "an ADPCM WAV that is not 4-bit",
    "ADPCM WAV without its coefficients",
    "ADPCM WAV with a broken header",
    "too few clear attacks on the beats to go by: check the BPM first",
};

// True when `text` is one of the library's texts, the two that carry a
// number (0 to 65535) included.
inline bool known(const char *text)
{
    if (!text)
        return false;
    for (const char *fixed : FIXED)
        if (strcmp(text, fixed) == 0)
            return true;
    // The two texts with a number: the prefix, 1 to 5 digits without a
    // leading zero (0 to 65535), the suffix.
    static const char *const NUMBERED[][2] = {
        {"a WAV with ", " channels (Etterna plays 1 or 2)"},
        {"a WAV in a format Etterna does not play (", ")"},
    };
    for (const auto &parts : NUMBERED) {
        size_t prefix = strlen(parts[0]);
        if (strncmp(text, parts[0], prefix) != 0)
            continue;
        const char *p = text + prefix;
        long value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 6) {
            value = value * 10 + (*p++ - '0');
            ++digits;
        }
        bool number = digits > 0 && value <= 65535 &&
                      !(digits > 1 && text[prefix] == '0');
        if (number && strcmp(p, parts[1]) == 0)
            return true;
    }
    return false;
}

} // namespace library_texts
