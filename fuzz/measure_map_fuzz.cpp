// A decoded song measured with any beat list, count and offset, once or a
// few times over (each measurement replaces the last), its choices read at
// any index, then mapped at any size up to 4096 x 4096 pixels. The songs are
// decoded once, from WAV files made here: clicks on a steady beat (so that
// measurements succeed and maps get drawn), silence, noise, a song shorter
// than one onset window, and one whose decoding failed; and the null song.
// The beats are handed over in a block of exactly `count` doubles, so a read
// past the count is caught.
#include <fuzzer/FuzzedDataProvider.h>

#include <math.h>
#include <stdlib.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_checks.h"

namespace {

const int RATE = 22050;

std::vector<unsigned char> wav_of(const std::vector<float> &samples)
{
    auto le = [](std::vector<unsigned char> &out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back((v >> (8 * i)) & 0xff);
    };
    const uint32_t data = (uint32_t)samples.size() * 2;
    std::vector<unsigned char> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    le(out, 36 + data, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(out, 16, 4);
    le(out, 1, 2);        // PCM
    le(out, 1, 2);        // mono
    le(out, RATE, 4);
    le(out, RATE * 2, 4);
    le(out, 2, 2);
    le(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    le(out, data, 4);
    for (float s : samples)
        le(out, (uint32_t)(int16_t)lrintf(s * 32767), 2);
    return out;
}

sp_song *decoded(const std::vector<float> &samples)
{
    std::vector<unsigned char> bytes = wav_of(samples);
    return sp_decode(bytes.data(), (int)bytes.size());
}

enum { CLICKS, SILENCE, NOISE, TINY, FAILED, NULL_SONG, SONG_KINDS };
sp_song *songs[SONG_KINDS];

void make_songs()
{
    // Eight seconds of short decaying clicks every 0.5 s from 0.1 s.
    std::vector<float> clicks(8 * RATE, 0.0f);
    for (int beat = 0; beat < 16; ++beat)
        for (int i = 0; i < 400; ++i)
            clicks[(int)((0.1 + 0.5 * beat) * RATE) + i] =
                0.8f * expf(-i / 60.0f) * (i % 2 ? 1.0f : -1.0f);
    std::vector<float> noise(RATE);
    uint32_t state = 12345;
    for (float &s : noise) {
        state = state * 1664525u + 1013904223u;
        s = (float)((int32_t)state >> 8) / (float)(1 << 23) * 0.5f;
    }
    songs[CLICKS] = decoded(clicks);
    songs[SILENCE] = decoded(std::vector<float>(4 * RATE, 0.0f));
    songs[NOISE] = decoded(noise);
    songs[TINY] = decoded(std::vector<float>(300, 0.25f));
    const unsigned char garbage[] = "RIFF\0\0\0\0WAVEnothing";
    songs[FAILED] = sp_decode(garbage, sizeof garbage - 1);
    songs[NULL_SONG] = nullptr;
    for (int i = 0; i < NULL_SONG; ++i)
        FUZZ_EXPECT(songs[i]);
}

double any_double(FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return NAN;
    case 1: return INFINITY;
    case 2: return -INFINITY;
    case 3: {
        uint64_t bits = in.ConsumeIntegral<uint64_t>();
        double d;
        memcpy(&d, &bits, sizeof d);
        return d;
    }
    default: return in.ConsumeFloatingPointInRange(-20.0, 20.0);
    }
}

std::vector<double> beat_list(FuzzedDataProvider &in)
{
    std::vector<double> beats;
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
    case 1: { // a chart's grid: a first beat and a beat length
        const double first = in.ConsumeFloatingPointInRange(-2.0, 9.0);
        const double period = in.ConsumeFloatingPointInRange(0.01, 3.0);
        const int n = in.ConsumeIntegralInRange(0, 4096);
        for (int i = 0; i < n; ++i)
            beats.push_back(first + i * period);
        // ... with a few times replaced by anything
        for (int k = in.ConsumeIntegralInRange(0, 4); k > 0 && n > 0; --k)
            beats[in.ConsumeIntegralInRange(0, n - 1)] = any_double(in);
        break;
    }
    case 2: { // anything at all
        const int n = in.ConsumeIntegralInRange(0, 512);
        for (int i = 0; i < n; ++i)
            beats.push_back(any_double(in));
        break;
    }
    }
    return beats;
}

void check_choices(const sp_song *song)
{
    const int count = sp_choice_count(song);
    FUZZ_EXPECT(count >= 0 && count <= 3);
    for (int i = -1; i <= 3; ++i) {
        const double strength = sp_choice_strength(song, i);
        if (i < 0 || i >= count) {
            FUZZ_EXPECT(isnan(sp_choice_offset(song, i)) && isnan(sp_choice_shift(song, i)) &&
                        isnan(strength) && isnan(sp_choice_spread(song, i, 0)) &&
                        isnan(sp_choice_spread(song, i, 1)));
            continue;
        }
        FUZZ_EXPECT(strength >= 0.0 && strength <= 1.0);
        FUZZ_EXPECT(sp_choice_spread(song, i, 0) <= sp_choice_spread(song, i, 1));
    }
    const int range = sp_map_range(song);
    FUZZ_EXPECT(range == 60 || range == 100);
}

void check_map(sp_song *song, FuzzedDataProvider &in)
{
    // Mostly small maps, to keep the runs quick; now and then large ones.
    const int limit = in.ConsumeIntegralInRange(0, 7) == 0 ? 4096 : 300;
    const int width = in.ConsumeIntegralInRange(-2, limit);
    const int height = in.ConsumeIntegralInRange(-2, limit);
    static const unsigned char untouched = 0;
    const unsigned char *bmp = &untouched;
    const int size = sp_map_bmp(song, width, height, &bmp);
    if (size == 0) {
        FUZZ_EXPECT(bmp == &untouched);
        return;
    }
    FUZZ_EXPECT(width > 0 && height > 0 && sp_choice_count(song) > 0);
    const long long row = ((long long)width * 3 + 3) / 4 * 4;
    FUZZ_EXPECT(size == 54 + row * height);
    FUZZ_EXPECT(bmp != &untouched && bmp[0] == 'B' && bmp[1] == 'M');
    volatile unsigned char last = bmp[size - 1];
    (void)last;
}

// A fresh copy of a decoded song, so that each input starts from the same
// state whatever the inputs before it measured.
sp_song *copy_of(const sp_song *song)
{
    if (!song)
        return nullptr;
    sp_song *copy = (sp_song *)calloc(1, sizeof(sp_song));
    FUZZ_EXPECT(copy);
    // A formatted text lives in the song itself: the copy points at its own.
    memcpy(copy->message, song->message, sizeof copy->message);
    copy->error = song->error == song->message ? copy->message : song->error;
    copy->sample_rate = song->sample_rate;
    copy->sample_count = song->sample_count;
    copy->onset_count = song->onset_count;
    copy->onset_start = song->onset_start;
    copy->onset_step = song->onset_step;
    if (song->samples) {
        copy->samples = (float *)malloc(sizeof(float) * (size_t)song->sample_count + 1);
        FUZZ_EXPECT(copy->samples);
        memcpy(copy->samples, song->samples, sizeof(float) * (size_t)song->sample_count);
    }
    if (song->onsets) {
        copy->onsets = (float *)malloc(sizeof(float) * (size_t)song->onset_count + 1);
        FUZZ_EXPECT(copy->onsets);
        memcpy(copy->onsets, song->onsets, sizeof(float) * (size_t)song->onset_count);
    }
    return copy;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    make_songs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    sp_song *song = copy_of(songs[in.ConsumeIntegralInRange(0, SONG_KINDS - 1)]);
    const char *decode_error = sp_error(song);
    for (int round = in.ConsumeIntegralInRange(1, 3); round > 0; --round) {
        const std::vector<double> list = beat_list(in);
        // The count never exceeds the list; negative counts are allowed.
        const int count = in.ConsumeIntegralInRange(-2, (int)list.size());
        std::vector<double> given(list.begin(), list.begin() + (count > 0 ? count : 0));
        const double offset = any_double(in);
        const int result = sp_measure(song, given.empty() ? nullptr : given.data(), count, offset);
        FUZZ_EXPECT(result == 0 || result == -1);
        FUZZ_EXPECT((result == 0) == (sp_choice_count(song) > 0));
        if (result == 0) {
            FUZZ_EXPECT(sp_error(song) == nullptr);
        } else if (song && song->onsets) {
            FUZZ_EXPECT(library_texts::known(sp_error(song)));
        } else {
            FUZZ_EXPECT(sp_error(song) == decode_error); // a failed song is left alone
        }
        check_choices(song);
        if (in.ConsumeBool())
            check_map(song, in);
    }
    sp_free(song);
    return 0;
}
