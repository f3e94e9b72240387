// The song record: decoding bytes and files, the choice of decoder, the
// accessors (null song included) and every way memory can run out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decode.h"
#include "failing_alloc.h"
#include "test_song.h"

namespace {

using Bytes = std::vector<unsigned char>;

// These are the error texts, compared in full against sp_error.
const std::string NOT_RECOGNISED = "not an MP3, OGG or WAV file";
const std::string CANNOT_OPEN = "cannot open the music file";
const std::string OUT_OF_MEMORY = "out of memory";

// Maps a null error to a visible text, so a missing error can be compared as a string and printed.
std::string text(const char *s) { return s ? s : "(null)"; }

Bytes concat(const char *prefix, const Bytes &b)
{
    // The prefix goes in without its terminating zero, so exactly strlen(prefix) bytes come before
    // b.
    Bytes out(prefix, prefix + strlen(prefix));
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::vector<float> samples_of(const sp_song *song)
{
    int n = -1;
    const float *s = sp_samples(song, &n);
    // A null sample pointer yields an empty vector, whatever the count holds.
    return s ? std::vector<float>(s, s + n) : std::vector<float>();
}

std::string write_file(const std::string &name, const Bytes &bytes)
{
    std::string path = scratch_dir() + "/" + name;
    // u8path reads the name as UTF-8, so the non-ASCII names below reach the file system as those
    // characters, and trunc overwrites any file already at that path.
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
    EXPECT_TRUE(out.good()) << path;
    return path;
}

// A failed song as the host sees it: the text, and nothing decoded.
void expect_failed_empty(sp_song *song, const std::string &error)
{
    // A failed decode still returns a record. n starts at -1, so the check proves that sp_samples
    // writes 0.
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(text(sp_error(song)), error);
    int n = -1;
    EXPECT_EQ(sp_samples(song, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(sp_rate(song), 0);
    EXPECT_EQ(sp_duration(song), 0.0);
    EXPECT_EQ(song->onsets, nullptr);
}

TEST(Song, ShortOrUnknownBytesAreNotRecognised)
{
    const unsigned char some[] = {'I', 'D', '3', 0xFF, 0xFB, 0x90};
    Bytes noise(5000);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = (unsigned char)(i * 7919 >> 3);
    // Null, zero to three bytes, the first three bytes of "RIFF" and "OggS", a negative length and
    // 5000 patterned bytes must all fail the same way.
    struct Case {
        const void *bytes;
        int length;
    } cases[] = {
        {nullptr, 0}, {some, 0}, {some, 1}, {some, 2}, {some, 3}, {"RIF", 3},
        {"Ogg", 3},   {some, -4}, {noise.data(), (int)noise.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        sp_song *song = sp_decode(c.bytes, c.length);
        expect_failed_empty(song, NOT_RECOGNISED);
        sp_free(song);
    }
}

TEST(Song, TheFirstFourBytesChooseTheDecoder)
{
    const Bytes mp3 = read_fixture("mp3/cbr_stereo.mp3");
    sp_song *plain = sp_decode(mp3.data(), (int)mp3.size());
    ASSERT_EQ(sp_error(plain), nullptr);

    // "RIFF" and "OggS" go to their own readers, which do not take MP3 frames.
    for (const char *prefix : {"RIFF", "OggS"}) {
        SCOPED_TRACE(prefix);
        // The MP3 data behind these four bytes fails their readers, so an error with no samples
        // shows that the prefix chose the reader.
        Bytes data = concat(prefix, mp3);
        sp_song *song = sp_decode(data.data(), (int)data.size());
        ASSERT_NE(song, nullptr);
        EXPECT_NE(sp_error(song), nullptr);
        EXPECT_TRUE(samples_of(song).empty());
        sp_free(song);
    }
    // Anything else, case included, goes to the MP3 front end.
    for (const char *prefix : {"riff", "Oggs", "RIF", "OGG "}) {
        SCOPED_TRACE(prefix);
        // The MP3 front end gets past the stray bytes and yields exactly the samples of the plain
        // file.
        Bytes data = concat(prefix, mp3);
        sp_song *song = sp_decode(data.data(), (int)data.size());
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(sp_error(song), nullptr);
        EXPECT_TRUE(samples_of(song) == samples_of(plain));
        sp_free(song);
    }
    sp_free(plain);
}

TEST(Song, ADecodedSongHoldsItsSamplesRateAndOnsetCurve)
{
    const Bytes mp3 = read_fixture("mp3/cbr_stereo.mp3");
    sp_song *song = sp_decode(mp3.data(), (int)mp3.size());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(sp_error(song), nullptr);
    EXPECT_EQ(sp_rate(song), 44100);

    // The samples are the front end's, handed over as they are.
    sample_buffer buffer = {nullptr, 0, 0};
    int rate = 0;
    // Decoding the same bytes straight through the MP3 front end gives the samples to compare
    // with, bit for bit.
    ASSERT_EQ(sp_decode_mp3(mp3.data(), (int)mp3.size(), &buffer, &rate), nullptr);
    int n = -1;
    const float *samples = sp_samples(song, &n);
    ASSERT_EQ(n, buffer.count);
    EXPECT_EQ(memcmp(samples, buffer.data, n * sizeof(float)), 0);
    free(buffer.data);
    // The count pointer may be null, and the same block comes back.
    EXPECT_EQ(sp_samples(song, nullptr), samples);
    // The duration is the sample count divided by the rate.
    EXPECT_EQ(sp_duration(song), n / 44100.0);

    ASSERT_NE(song->onsets, nullptr);
    // The curve runs at half of 44100 Hz: n / 2 analysis samples, less the 256 of one window, in
    // steps of 32.
    EXPECT_EQ(song->onset_count, (n / 2 - 256) / 32);
    EXPECT_EQ(song->onset_step, 32.0 / 22050);
    sp_free(song);
}

TEST(Song, AccessorsOfNullAndOfFailedSongs)
{
    // A null song reads as out of memory, since sp_decode gives null when the record itself cannot
    // be allocated. sp_free also accepts null.
    EXPECT_EQ(text(sp_error(nullptr)), OUT_OF_MEMORY);
    EXPECT_EQ(sp_duration(nullptr), 0.0);
    EXPECT_EQ(sp_rate(nullptr), 0);
    int n = -1;
    EXPECT_EQ(sp_samples(nullptr, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(sp_samples(nullptr, nullptr), nullptr);
    sp_free(nullptr);

    sp_song *two_seconds = song_from_samples(std::vector<float>(44100, 0.1f), 22050);
    // 44100 samples at 22050 Hz give exactly 2 seconds.
    EXPECT_EQ(sp_duration(two_seconds), 2.0);
    sp_free(two_seconds);

    // A header pair whose frames never decode, behind an "Info" frame: the
    // song keeps the silence but has no rate, so no duration.
    Bytes data(417 + 24 + 10, 0);
    const unsigned char h1[] = {0xFF, 0xFB, 0x90, 0x00}, h2[] = {0xFF, 0xF3, 0x14, 0x00};
    memcpy(&data[0], h1, 4);
    memcpy(&data[417], h2, 4);
    memcpy(&data[36], "Info", 4);
    // Without a rate the decode counts as failed, so no onset curve is built even though samples
    // exist.
    sp_song *song = sp_decode(data.data(), (int)data.size());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(text(sp_error(song)), "no audio in the MP3");
    EXPECT_EQ(samples_of(song).size(), 1152u);
    EXPECT_EQ(sp_rate(song), 0);
    EXPECT_EQ(sp_duration(song), 0.0);
    EXPECT_EQ(song->onsets, nullptr);
    sp_free(song);
}

TEST(Song, DecodingAFileByItsPath)
{
    const Bytes mp3 = read_fixture("mp3/cbr_stereo.mp3");
    sp_song *from_bytes = sp_decode(mp3.data(), (int)mp3.size());

    // A Japanese song title (曲_千本桜) as packs have them.
    for (const char *name : {"caf\xC3\xA9_\xE2\x99\xAA.mp3", "plain.mp3",
                             "\xE6\x9B\xB2_\xE5\x8D\x83\xE6\x9C\xAC\xE6\xA1\x9C.mp3"}) {
        SCOPED_TRACE(name);
        sp_song *song = sp_decode_file(write_file(name, mp3).c_str());
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(sp_error(song), nullptr);
        EXPECT_EQ(sp_rate(song), 44100);
        EXPECT_TRUE(samples_of(song) == samples_of(from_bytes));
        sp_free(song);
    }

    // An empty file opens and reads, then fails like zero bytes in memory: it is not recognised,
    // rather than unopenable.
    sp_song *empty = sp_decode_file(write_file("empty.mp3", {}).c_str());
    expect_failed_empty(empty, NOT_RECOGNISED);
    sp_free(empty);

    // A missing file, a missing directory and a null path all fail at the open.
    for (std::string path : {scratch_dir() + "/no such file.mp3",
                             scratch_dir() + "/no such dir/x.mp3", std::string()}) {
        SCOPED_TRACE(path);
        sp_song *missing = sp_decode_file(path.empty() ? nullptr : path.c_str());
        expect_failed_empty(missing, CANNOT_OPEN);
        sp_free(missing);
    }

    // A directory opens on some systems but holds no music.
    sp_song *dir = sp_decode_file(scratch_dir().c_str());
    ASSERT_NE(dir, nullptr);
    // Only the presence of some error is checked, since the step that fails differs between
    // systems.
    EXPECT_NE(sp_error(dir), nullptr);
    EXPECT_TRUE(samples_of(dir).empty());
    sp_free(dir);
    sp_free(from_bytes);
}

TEST(Song, RunningOutOfMemory)
{
    const Bytes mp3 = read_fixture("mp3/cbr_stereo.mp3");
    const std::string path = write_file("memory.mp3", mp3);
    const std::string missing = scratch_dir() + "/no such file.mp3";

    {  // the record itself
        failing_alloc::Scope fail(0, true);
        // Even a missing file gives null here, not a failed record, because the record is needed
        // before the open can fail.
        EXPECT_EQ(sp_decode(mp3.data(), (int)mp3.size()), nullptr);
        EXPECT_EQ(sp_decode_file(missing.c_str()), nullptr);
    }
    {  // the read buffer: the file is closed, nothing is decoded
        failing_alloc::Scope guard(-1);
        // Only allocations of at least the file's size fail, so the read buffer is refused while
        // smaller ones pass, and the call then gives null instead of a record.
        failing_alloc::fail_larger_than(mp3.size() - 1);
        EXPECT_EQ(sp_decode_file(path.c_str()), nullptr);
        EXPECT_EQ(failing_alloc::attempts(), 1);
    }
    {  // the sample block: nothing appended, no rate
        failing_alloc::Scope guard(-1);
        // The sample block holds at least 2^20 floats of four bytes each, so a limit of 2^20 bytes
        // refuses it while smaller allocations pass.
        failing_alloc::fail_larger_than(1 << 20);
        sp_song *song = sp_decode(mp3.data(), (int)mp3.size());
        expect_failed_empty(song, OUT_OF_MEMORY);
        sp_free(song);
    }

    // The onset curve, the last allocation of a decode: the samples stay.
    sp_song *whole = sp_decode(mp3.data(), (int)mp3.size());
    // reset clears the count, so attempts afterwards holds the allocations of one full decode.
    failing_alloc::reset();
    sp_free(sp_decode(mp3.data(), (int)mp3.size()));
    const long allocations = failing_alloc::attempts();
    sp_song *song;
    {
        // This many allocations succeed, and the next one, the last of a decode, fails.
        failing_alloc::Scope fail(allocations - 1);
        song = sp_decode(mp3.data(), (int)mp3.size());
    }
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(text(sp_error(song)), OUT_OF_MEMORY);
    EXPECT_EQ(song->onsets, nullptr);
    EXPECT_EQ(sp_rate(song), 44100);
    EXPECT_FALSE(samples_of(song).empty());
    EXPECT_TRUE(samples_of(song) == samples_of(whole));
    sp_free(song);
    sp_free(whole);
}

} // namespace
