#include "music/mp3_tag.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

namespace {

mp3_timeline timeline_of(const bytes &b) { return read_mp3_timeline(b.data(), b.size()); }

// The fixtures hold exactly 10.000 s of audio at 32000 Hz.
const long SONG_SAMPLES = 10 * 32000;

} // namespace

TEST(Mp3Tag, ReadsTheTimelineOfEachKindOfFile)
{
    struct expect {
        const char *file;
        mp3_tag_kind tag;
        bool lame;
        long gapless;  // samples a gapless player starts later
    } cases[] = {
        {"mp3/info.mp3", mp3_tag_kind::info, true, 576 + 529 + 1152},
        {"mp3/xing.mp3", mp3_tag_kind::xing, true, 576 + 529},
        {"mp3/notag.mp3", mp3_tag_kind::none, false, 0},
    };
    for (const expect &e : cases) {
        SCOPED_TRACE(e.file);
        mp3_timeline t = timeline_of(fixture_bytes(fixture_path(e.file)));
        EXPECT_TRUE(t.mp3);
        EXPECT_EQ(t.tag, e.tag);
        EXPECT_EQ(t.rate, 32000);
        EXPECT_EQ(t.frame_samples, 1152);
        EXPECT_EQ(t.lame, e.lame);
        EXPECT_EQ(gapless_start_samples(t), e.gapless);
        if (e.lame) {
            EXPECT_EQ(t.encoder, "LAME3.100");
            // Delay, music and padding fill the frames the tag counts.
            EXPECT_EQ(t.delay, 576);
            EXPECT_EQ(t.frames * 1152, t.delay + SONG_SAMPLES + t.padding);
            EXPECT_GT(t.padding, 0);
            EXPECT_LT(t.padding, 1152 + 529 + 1);
        } else {
            EXPECT_EQ(t.frames, -1);
            EXPECT_TRUE(std::isnan(mp3_expected_seconds(t)));
        }
    }
}

TEST(Mp3Tag, TheInfoFrameCountsOnTheGamesTimeline)
{
    mp3_timeline info = timeline_of(fixture_bytes(fixture_path("mp3/info.mp3")));
    mp3_timeline xing = timeline_of(fixture_bytes(fixture_path("mp3/xing.mp3")));
    EXPECT_DOUBLE_EQ(mp3_expected_seconds(info), (info.frames + 1) * 1152.0 / 32000);
    EXPECT_DOUBLE_EQ(mp3_expected_seconds(xing), xing.frames * 1152.0 / 32000);
}

TEST(Mp3Tag, SkipsId3TagsAndSurvivesDamage)
{
    bytes info = fixture_bytes(fixture_path("mp3/info.mp3"));
    // An ID3v2 tag of 300 bytes (sizes in 7-bit bytes) in front.
    bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 2, 44};
    tagged.resize(10 + 300, 0);
    tagged.insert(tagged.end(), info.begin(), info.end());
    mp3_timeline t = timeline_of(tagged);
    EXPECT_EQ(t.tag, mp3_tag_kind::info);
    EXPECT_EQ(t.delay, 576);

    // Cut inside the first frames: a frame counts only when the next
    // header follows it (the first frame is 216 bytes), and nothing is read
    // past the end.
    for (size_t n : {0, 3, 4, 30, 60, 150, 216, 219, 220, 500}) {
        bytes cut(info.begin(), info.begin() + static_cast<long>(n));
        mp3_timeline c = read_mp3_timeline(cut.data(), cut.size());
        EXPECT_EQ(c.mp3, n >= 220) << n;
        EXPECT_EQ(c.tag, n >= 220 ? mp3_tag_kind::info : mp3_tag_kind::none) << n;
    }
    bytes noise(4000);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<unsigned char>(i * 7919 % 251);
    EXPECT_FALSE(timeline_of(noise).mp3);
}
