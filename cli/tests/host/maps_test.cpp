// A map drawn later, from the raster measuring left (as the browser page
// draws a map only when it is opened), is the map drawn at once, byte for
// byte; nothing is drawn until then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drum_song.h"
#include "maps.h"
#include "probe.h"
#include "scratch.h"

namespace {

struct later_case {
    const char *name;
    drum_song_recipe recipe;
    double bpm;    // the chart's
    double offset; // the chart's
    bool measured; // whether the library finds a choice (else the map is what was heard)
};

std::vector<later_case> later_cases()
{
    drum_song_recipe rock;
    rock.bpm = 120;
    rock.beats = 60;
    drum_song_recipe other = rock;
    other.bpm = 150;
    other.feel = drum_feel::four_floor;
    return {
        {"on_its_beats", rock, 120, -0.52, true},
        // A chart at another tempo: no line holds, what was heard is drawn.
        {"at_another_tempo", other, 97, 0, false},
    };
}

} // namespace

TEST(Maps, AMapDrawnLaterIsTheMapDrawnAtOnce)
{
    for (const later_case &c : later_cases()) {
        SCOPED_TRACE(c.name);
        std::string path = scratch_path(std::string("maps/") + c.name + ".wav");
        write_bytes(path, wav_of(render_drums(c.recipe), c.recipe.rate));
        probe_options now, later;
        now.map.keep = true;
        later.map.keep = true;
        later.map.later = true;
        song_result drawn = probe_music(path, c.bpm, c.offset, now);
        song_result kept = probe_music(path, c.bpm, c.offset, later);
        ASSERT_EQ(drawn.units.size(), 1u);
        ASSERT_EQ(kept.units.size(), 1u);
        const unit_result &d = drawn.units[0], &k = kept.units[0];
        EXPECT_EQ(d.measurement.measured, c.measured);
        ASSERT_FALSE(d.map.png.empty()) << d.map.error;
        EXPECT_TRUE(d.measurement.map_raster.empty()) << "drawn at once, the raster is let go";
        EXPECT_TRUE(k.map.png.empty()) << "nothing drawn until asked";
        EXPECT_EQ(k.map.error, "");
        ASSERT_FALSE(k.measurement.map_raster.empty());
        std::string png, error;
        ASSERT_TRUE(draw_map(kept, k, k.measurement.map_raster, png, error)) << error;
        EXPECT_TRUE(png == d.map.png) << "the same picture, byte for byte";
    }
}

TEST(Maps, ARasterThatIsNoPictureIsRefusedWithItsReason)
{
    drum_song_recipe r;
    r.beats = 30;
    std::string path = scratch_path("maps/refused.wav");
    write_bytes(path, wav_of(render_drums(r), r.rate));
    probe_options later;
    later.map.keep = true;
    later.map.later = true;
    song_result s = probe_music(path, 120, -0.5, later);
    ASSERT_EQ(s.units.size(), 1u);
    const std::string &raster = s.units[0].measurement.map_raster;
    for (const std::string &bad : {std::string(), raster.substr(0, raster.size() / 2),
                                   std::string(raster.size(), 'x')}) {
        std::string png, error;
        EXPECT_FALSE(draw_map(s, s.units[0], bad, png, error));
        EXPECT_NE(error, "");
    }
}
