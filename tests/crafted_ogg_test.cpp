// Crafted Ogg Vorbis streams that each reach a memory fault of Debian's
// stb_vorbis 1.22, or a setup that wants absurd memory, or a rate beyond the
// song's int (tests/fixtures/crafted_ogg/make.py says which). With our
// patches (patches/stb_vorbis/) the damaged ones are refused as unreadable,
// rate untouched, and the legal ones decode; the sanitizer build proves that
// neither path reads, writes, frees or leaks memory it should not.
#include <gtest/gtest.h>

#include <string>

#include "test_song.h"

namespace {

struct Crafted {
    const char *file;
    const char *error; // null: decodes
    int samples;
};

TEST(CraftedOgg, DamagedHeadersAreRefusedAndLegalOnesDecode)
{
    // The valid streams hold six packets of 64-sample blocks: the first
    // yields nothing, each later one half a block.
    const Crafted cases[] = {
        {"valid.ogg", nullptr, 5 * 32},
        {"sixteen_submaps.ogg", nullptr, 5 * 32},
        {"vendor_length_max.ogg", "could not read the OGG file", 0},
        {"vendor_length_negative.ogg", "could not read the OGG file", 0},
        {"comment_length_negative.ogg", "could not read the OGG file", 0},
        {"comment_count_overflow.ogg", "could not read the OGG file", 0},
        {"comment_list_null.ogg", "could not read the OGG file", 0},
        {"lookup_values_overflow.ogg", "could not read the OGG file", 0},
        {"huge_codebook.ogg", "could not read the OGG file", 0},
        {"rate_beyond_int.ogg", "could not read the OGG file", 0},
    };
    for (const Crafted &c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<unsigned char> bytes = read_fixture(std::string("crafted_ogg/") + c.file);
        sp_song *song = sp_decode(bytes.data(), (int)bytes.size());
        ASSERT_NE(song, nullptr);
        if (c.error)
            EXPECT_STREQ(sp_error(song), c.error);
        else
            EXPECT_EQ(sp_error(song), nullptr);
        int count = -1;
        sp_samples(song, &count);
        EXPECT_EQ(count, c.samples);
        EXPECT_EQ(sp_rate(song), c.error ? 0 : 8000);
        sp_free(song);
    }
}

} // namespace
