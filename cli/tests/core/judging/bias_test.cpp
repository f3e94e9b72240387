/*
 * Tests how the sync target is read, both from the --bias flag by parse_bias and from a pack's ini
 * text by pack_ini_target, and how target_name prints it.
 */
#include "judging/bias.h"

#include <gtest/gtest.h>

TEST(Bias, ReadsTheFlag)
{
    struct ok_case {
        const char *text;
        double ms;
        const char *name;
    } ok[] = {
        {"null", 0, "null"}, {"NULL", 0, "null"}, {"itg", 9, "ITG"},  {" ITG ", 9, "ITG"},
        {"4.5", 4.5, "+4.5 ms"}, {"-3", -3, "-3.0 ms"}, {"9ms", 9, "+9.0 ms"}, {"0", 0, "+0.0 ms"},
    };
    for (const ok_case &c : ok) {
        sync_target t;
        std::string error;
        ASSERT_TRUE(parse_bias(c.text, t, error)) << c.text << ": " << error;
        EXPECT_DOUBLE_EQ(t.ms, c.ms) << c.text;
        EXPECT_EQ(target_name(t), c.name) << c.text;
        // The kind follows the spelling, not the value: "itg" gives itg, while "9ms" gives the
        // same 9 ms but counts as custom and prints as "+9.0 ms".
        EXPECT_EQ(t.kind, c.ms == 9 && c.name[0] == 'I'   ? target_kind::itg
                          : c.ms == 0 && c.name[0] == 'n' ? target_kind::null
                                                          : target_kind::custom)
            << c.text;
        EXPECT_EQ(t.source, bias_source::flag);
    }
    // Words other than null and itg, NaN, infinity, malformed numbers and 150 are all refused with
    // the same wording.
    for (const char *bad : {"", "itgx", "nan", "inf", "150", "4.5.1", "ms"}) {
        sync_target t;
        std::string error;
        EXPECT_FALSE(parse_bias(bad, t, error)) << bad;
        EXPECT_NE(error.find("--bias wants null, itg, or a number"), std::string::npos) << error;
    }
}

TEST(Bias, ReadsThePacksConvention)
{
    struct ini_case {
        const char *text;
        bool found;
        double ms;
    } cases[] = {
        {"[Group]\r\nVersion=1\r\nDisplayTitle=Pack\r\nSyncOffset=ITG\r\n", true, 9},
        {"[group]\nsyncoffset = null\n", true, 0},
        {"\xEF\xBB\xBFSyncOffset=itg", true, 9},
        {"[Group]\nSyncOffset=NULL\nSyncOffset=ITG\n", true, 9},
        {"[Group]\n;SyncOffset=ITG\n", false, 0},
        {"[Group]\nSyncOffset=9ms\n", false, 0},
        {"[Group]\nDisplayTitle=SyncOffset=ITG\n", false, 0},
        {"", false, 0},
    };
    // Section and key names match regardless of case, a BOM is skipped, and the last SyncOffset
    // wins (NULL then ITG gives 9). A ';' line, the key inside another value and the "9ms" form
    // that the flag accepts are all not found.
    for (const ini_case &c : cases) {
        sync_target t;
        EXPECT_EQ(pack_ini_target(c.text, t), c.found) << c.text;
        if (c.found) {
            EXPECT_DOUBLE_EQ(t.ms, c.ms) << c.text;
            EXPECT_EQ(t.kind, c.ms == 9 ? target_kind::itg : target_kind::null) << c.text;
            EXPECT_EQ(t.source, bias_source::pack_ini);
        }
    }
}
