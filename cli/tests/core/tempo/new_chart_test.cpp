// The text of a simfile started from a tempo.
#include "tempo/new_chart.h"

#include <gtest/gtest.h>

namespace {

// With false, the fields come in a fixed order, each ending ";\n", with #STOPS empty. With true,
// the text starts with #VERSION:0.83 and holds no #NOTES.
TEST(NewChart, HoldsTheSongsTagsMusicOffsetAndBpms)
{
    song_tags tags{"Night Drive", "The Grid"};
    EXPECT_EQ(new_simfile_text(false, "night drive.ogg", tags, "-0.613", "0.000=137.250"),
              "#TITLE:Night Drive;\n#ARTIST:The Grid;\n#MUSIC:night drive.ogg;\n#OFFSET:-0.613;\n"
              "#BPMS:0.000=137.250;\n#STOPS:;\n");
    std::string ssc = new_simfile_text(true, "../music/a.mp3", tags, "0.0420", "0.000=90.000");
    EXPECT_EQ(ssc.rfind("#VERSION:0.83;\n", 0), 0u);
    EXPECT_NE(ssc.find("#MUSIC:../music/a.mp3;\n"), std::string::npos);
    EXPECT_EQ(ssc.find("#NOTES"), std::string::npos);
}

TEST(NewChart, TagTextsCannotEndOrAddAField)
{
    // A backslash goes before ';', ':', '#' and '\', so a value cannot end its field or start
    // another. Newlines and DEL become spaces, and the music path is escaped the same way.
    song_tags tags{"A;B:C#D\\E", "line\nbreak\x7f"};
    std::string text = new_simfile_text(false, "a;b.ogg", tags, "0.000", "0.000=120.000");
    EXPECT_NE(text.find("#TITLE:A\\;B\\:C\\#D\\\\E;\n"), std::string::npos);
    EXPECT_NE(text.find("#ARTIST:line break ;\n"), std::string::npos);
    EXPECT_NE(text.find("#MUSIC:a\\;b.ogg;\n"), std::string::npos);
}

} // namespace
