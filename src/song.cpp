// The song record: decoding entry points, accessors and release.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "decode.h"
#include "error_texts.h"
#include "onset.h"
#include "open_utf8.h"
#include "song.h"

const char SP_OUT_OF_MEMORY[] = "out of memory";
const char SP_NOT_RECOGNISED[] = "not an MP3, OGG or WAV file";

namespace {
const char CANNOT_OPEN[] = "cannot open the music file";
}

sp_song *sp_decode(const void *bytes, int length)
{
    sp_song *song = (sp_song *)calloc(1, sizeof(sp_song));
    if (!song)
        return NULL;

    const unsigned char *data = (const unsigned char *)bytes;
    sample_buffer buffer = {NULL, 0, 0};
    const char *error;
    if (length >= 4 && memcmp(data, "OggS", 4) == 0)
        error = sp_decode_ogg(data, length, &buffer, &song->sample_rate);
    else if (length >= 4 && memcmp(data, "RIFF", 4) == 0)
        error = sp_decode_wav(data, length, &buffer, &song->sample_rate,
                              song->message, (int)sizeof song->message);
    else
        error = sp_decode_mp3(data, length, &buffer, &song->sample_rate);

    // A decoder that failed midway still hands over what it appended.
    song->error = error;
    song->samples = buffer.data;
    song->sample_count = buffer.count;

    if (!error && !sharp_onsets(song))
        song->error = SP_OUT_OF_MEMORY;
    return song;
}

sp_song *sp_decode_file(const char *path)
{
    FILE *file = open_utf8(path, "rb");
    if (!file) {
        sp_song *song = (sp_song *)calloc(1, sizeof(sp_song));
        if (song)
            song->error = CANNOT_OPEN;
        return song;
    }

    // The byte count is a signed 32-bit value: a size we cannot learn, or one
    // of 2 GiB or more, is reported as a file we cannot open rather than read
    // in part, which would decode a silently truncated song.
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    if (size < 0 || size > INT_MAX || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        sp_song *song = (sp_song *)calloc(1, sizeof(sp_song));
        if (song)
            song->error = CANNOT_OPEN;
        return song;
    }

    unsigned char *bytes = (unsigned char *)malloc(size > 0 ? (size_t)size : 1);
    if (!bytes) {
        fclose(file);
        return NULL;
    }
    size_t got = fread(bytes, 1, (size_t)size, file);
    fclose(file);

    sp_song *song = sp_decode(bytes, (int)got);
    free(bytes);
    return song;
}

const char *sp_error(const sp_song *song)
{
    return song ? song->error : SP_OUT_OF_MEMORY;
}

double sp_duration(const sp_song *song)
{
    if (!song || song->sample_rate == 0)
        return 0.0;
    return (double)song->sample_count / (double)song->sample_rate;
}

int sp_rate(const sp_song *song)
{
    return song ? song->sample_rate : 0;
}

const float *sp_samples(const sp_song *song, int *count)
{
    if (!song) {
        if (count)
            *count = 0;
        return NULL;
    }
    if (count)
        *count = song->sample_count;
    return song->samples;
}

void sp_free(sp_song *song)
{
    if (!song)
        return;
    free(song->samples);
    free(song->onsets);
    free(song->beats);
    free(song->profiles);
    free(song->local_offset_list);
    free(song->bitmap);
    free(song);
}
