/*
 * Supplies test inputs: a song built straight from samples with its onset curve computed, the
 * bytes of a fixture file, and a directory to write into. Songs are allocated with calloc and
 * malloc, and the header says to free them with sp_free.
 */
#include "test_song.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "error_texts.h"
#include "onset.h"

sp_song *song_from_samples(const std::vector<float> &samples, int rate)
{
    sp_song *song = static_cast<sp_song *>(calloc(1, sizeof(sp_song)));
    if (!song)
        return nullptr;
    // With no samples the pointer stays null and the count 0, and sharp_onsets still runs.
    if (!samples.empty()) {
        song->samples = static_cast<float *>(malloc(samples.size() * sizeof(float)));
        memcpy(song->samples, samples.data(), samples.size() * sizeof(float));
    }
    song->sample_count = static_cast<int>(samples.size());
    song->sample_rate = rate;
    // A failed onset curve is reported through the song's error, as a decode would report it,
    // rather than by returning null.
    if (!sharp_onsets(song))
        song->error = SP_OUT_OF_MEMORY;
    return song;
}

std::vector<unsigned char> read_fixture(const std::string &name)
{
    std::string path = std::string(SP_FIXTURES) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << path;
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string scratch_dir()
{
    const char *env = getenv("SP_TEST_TMP");
    // An unset or empty SP_TEST_TMP falls back to the default path.
    std::string dir = env && *env ? env : "/tmp/syncprobe-tests";
    std::error_code ec;
    // The error_code form does not throw; the path is returned even when it cannot be created.
    std::filesystem::create_directories(dir, ec);
    return dir;
}
