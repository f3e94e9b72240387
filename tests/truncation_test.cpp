// Every music fixture cut short: songs arrive truncated by broken downloads,
// and each cut must decode without a fault to success or one of the
// library's texts. Small fixtures are cut at every length; larger ones at
// every length within 2 KB of either end and at a few hundred lengths spread
// evenly between. Each cut is copied to a block of its own exact size, so
// that the sanitizer build catches any read past it.
//
// Every cut goes to the decoder that sp_decode would choose; every 16th cut
// goes through sp_decode itself, onset curve included. (The onset curve costs
// several times the decoding and reads only what a decoder delivered; with it
// on every cut the sweep would take minutes.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "decode.h"
#include "library_texts.h"
#include "test_song.h"

namespace {

std::vector<std::string> music_fixtures()
{
    std::vector<std::string> names;
    std::error_code ec;
    const std::filesystem::path root(SP_FIXTURES);
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        if (it->is_regular_file() && (ext == ".mp3" || ext == ".ogg" || ext == ".wav"))
            names.push_back(it->path().lexically_relative(root).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<int> cut_lengths(int size)
{
    const int SMALL = 4096, END = 2048, SPREAD = 300;
    std::vector<int> lengths;
    if (size < SMALL) {
        for (int n = 0; n < size; ++n)
            lengths.push_back(n);
        return lengths;
    }
    for (int n = 0; n <= END; ++n)
        lengths.push_back(n);
    for (int i = 1; i < SPREAD; ++i)
        lengths.push_back(END + (int)((long long)(size - 2 * END) * i / SPREAD));
    for (int n = size - END; n < size; ++n)
        lengths.push_back(n);
    return lengths;
}

class Truncation : public testing::TestWithParam<std::string> {};

// The decoder sp_decode chooses by the first four bytes.
const char *decode_as_sp_decode_would(const unsigned char *data, int length,
                                      sample_buffer *buffer, int *rate,
                                      char (&message)[96])
{
    if (length >= 4 && memcmp(data, "OggS", 4) == 0)
        return sp_decode_ogg(data, length, buffer, rate);
    if (length >= 4 && memcmp(data, "RIFF", 4) == 0)
        return sp_decode_wav(data, length, buffer, rate, message, (int)sizeof message);
    return sp_decode_mp3(data, length, buffer, rate);
}

TEST_P(Truncation, EveryCutDecodesToSuccessOrALibraryText)
{
    const std::vector<unsigned char> whole = read_fixture(GetParam());
    ASSERT_FALSE(whole.empty());
    const std::vector<int> lengths = cut_lengths((int)whole.size());
    for (size_t i = 0; i < lengths.size() && !HasFailure(); ++i) {
        const int n = lengths[i];
        SCOPED_TRACE("cut at " + std::to_string(n));
        const std::vector<unsigned char> cut(whole.begin(), whole.begin() + n);

        sample_buffer buffer = {nullptr, 0, 0};
        int rate = 0;
        char message[96];
        const char *error = decode_as_sp_decode_would(cut.data(), n, &buffer, &rate, message);
        if (error)
            EXPECT_TRUE(library_texts::known(error)) << error;
        else
            EXPECT_TRUE(buffer.count > 0 && rate > 0) << "success without audio";
        EXPECT_TRUE(buffer.count >= 0 && buffer.count <= buffer.capacity);
        free(buffer.data);

        if (i % 16 != 0)
            continue;
        sp_song *song = sp_decode(cut.data(), n);
        ASSERT_NE(song, nullptr);
        const char *song_error = sp_error(song);
        int count = 0;
        const float *samples = sp_samples(song, &count);
        if (song_error)
            EXPECT_TRUE(library_texts::known(song_error)) << song_error;
        else
            EXPECT_TRUE(samples && count > 0 && sp_rate(song) > 0 && song->onsets)
                << "success without audio";
        sp_free(song);
    }
}

std::string test_name(const testing::TestParamInfo<std::string> &info)
{
    std::string name = info.param;
    for (char &c : name)
        if (!isalnum((unsigned char)c))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Truncation, testing::ValuesIn(music_fixtures()), test_name);

// Without its fixtures the suite above has no cases and would pass by
// running nothing.
TEST(TruncationFixtures, TheFolderHoldsMusicToCut)
{
    EXPECT_GE(music_fixtures().size(), 3u) << "no MP3, OGG or WAV files under " << SP_FIXTURES;
}

} // namespace
