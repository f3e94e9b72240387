// Every music fixture cut short: songs arrive truncated by broken downloads,
// and each cut must decode without a fault to success or one of the
// library's texts. Small fixtures are cut at every length; larger ones at
// every length within 2 KB of either end and at a few hundred lengths spread
// evenly between. Each cut is copied to a block of its own exact size, so
// that the sanitizer build catches any read past it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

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

TEST_P(Truncation, EveryCutDecodesToSuccessOrALibraryText)
{
    const std::vector<unsigned char> whole = read_fixture(GetParam());
    ASSERT_FALSE(whole.empty());
    for (int n : cut_lengths((int)whole.size())) {
        const std::vector<unsigned char> cut(whole.begin(), whole.begin() + n);
        sp_song *song = sp_decode(cut.data(), n);
        ASSERT_NE(song, nullptr) << "cut at " << n;
        const char *error = sp_error(song);
        int count = 0;
        const float *samples = sp_samples(song, &count);
        if (error) {
            EXPECT_TRUE(library_texts::known(error)) << "cut at " << n << ": " << error;
        } else {
            // Success means audio: samples, a rate and an onset curve.
            EXPECT_TRUE(samples && count > 0 && sp_rate(song) > 0 && song->onsets)
                << "cut at " << n << " succeeded without audio";
        }
        sp_free(song);
        if (HasFailure())
            break; // one report per fixture is enough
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
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Truncation);

} // namespace
