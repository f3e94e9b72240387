// The labelled maps: one drawn later, from the raster measuring left (as the
// browser page draws a map only when it is opened), is the map drawn at
// once, byte for byte, and nothing is drawn until then; those of a report
// written into a folder are each named, before they are drawn, by all that
// decides their pixels, and not drawn again when the folder holds them whole.
#include "maps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cache/record.h"
#include "drum_song.h"
#include "key_hasher.h"
#include "map_key.h"
#include "png_pixels.h"
#include "probe.h"
#include "raster.h"
#include "reports/report_page.h"
#include "scratch.h"

namespace fs = std::filesystem;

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

TEST(MapKey, EverythingDrawnChangesTheKeyAndNothingElseDoes)
{
    const std::string bmp = bmp_from_raster(raster(40, 10, rgb{10, 20, 30}));
    map_labels base;
    base.title = "Song";
    base.offset = "-0.500";
    base.beats = {{0, 0.5}, {4, 2.5}};
    base.choices = {{12.5, "#OFFSET -0.5125 (+12.5 ms, strength 0.90)"}};
    base.stretches = {{0, 10, 12, true}};
    base.diagnosis = {"steady"};
    base.profile = {0.1, 0.2};
    const std::string key = map_key(bmp, base, "syncprobe 1");
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    EXPECT_EQ(map_key(bmp, map_labels(base), "syncprobe 1"), key) << "the same inputs, the same key";

    // Each of these changes the picture, and so its key.
    struct change {
        const char *what;
        std::function<void(map_labels &)> made;
    };
    const change changes[] = {
        {"title", [](map_labels &l) { l.title = "Song 2"; }},
        {"chart", [](map_labels &l) { l.chart = "Hard"; }},
        {"bpm", [](map_labels &l) { l.bpm = "140"; }},
        {"offset", [](map_labels &l) { l.offset = "-0.501"; }},
        {"offset name", [](map_labels &l) { l.offset_name = "offset"; }},
        {"target", [](map_labels &l) { l.target = "ITG"; }},
        {"range", [](map_labels &l) { l.range_ms = 200; }},
        {"target lag", [](map_labels &l) { l.target_ms = 9; }},
        {"duration", [](map_labels &l) { l.duration_s = 20; }},
        {"a beat's number", [](map_labels &l) { l.beats[1].beat = 8; }},
        {"a beat's time", [](map_labels &l) { l.beats[1].time_s = 2.6; }},
        {"a beat more", [](map_labels &l) { l.beats.push_back({8, 4.5}); }},
        {"a choice's lag", [](map_labels &l) { l.choices[0].lag_ms = 12.6; }},
        {"a choice's words", [](map_labels &l) { l.choices[0].text += " "; }},
        {"last beat", [](map_labels &l) { l.last_beat_s = 19; }},
        {"a stretch's start", [](map_labels &l) { l.stretches[0].start_s = 1; }},
        {"a stretch's end", [](map_labels &l) { l.stretches[0].end_s = 11; }},
        {"a stretch's shift", [](map_labels &l) { l.stretches[0].shift_ms = 13; }},
        {"a stretch unmeasured", [](map_labels &l) { l.stretches[0].measured = false; }},
        {"jump", [](map_labels &l) { l.jump_at_s = 5; }},
        {"diagnosis", [](map_labels &l) { l.diagnosis[0] = "drifts"; }},
        {"trace", [](map_labels &l) { l.trace = false; }},
        {"profile", [](map_labels &l) { l.profile[1] = 0.3; }},
        // Texts and lists are told apart by their lengths.
        {"words moved between texts", [](map_labels &l) { l.title = "Son"; l.chart = "g"; }},
    };
    std::set<std::string> keys = {key};
    for (const change &c : changes) {
        map_labels l = base;
        c.made(l);
        EXPECT_TRUE(keys.insert(map_key(bmp, l, "syncprobe 1")).second) << c.what;
    }
    // The raster, and the program that draws.
    EXPECT_TRUE(keys.insert(map_key(bmp_from_raster(raster(40, 10, rgb{10, 20, 31})), base, "syncprobe 1")).second);
    EXPECT_TRUE(keys.insert(map_key(bmp_from_raster(raster(41, 10, rgb{10, 20, 30})), base, "syncprobe 1")).second);
    EXPECT_TRUE(keys.insert(map_key(bmp, base, "syncprobe 2")).second);
}

namespace {

// A song with one measured timing whose raster measuring kept.
song_result song_with_raster(const std::string &title, rgb shade)
{
    song_result s;
    s.path = "Pack/a/song.sm";
    s.title = title;
    unit_result u;
    u.measurement.measured = true;
    u.measurement.duration = 20;
    u.unit.offset_text = "-0.500";
    choice_result c;
    c.shift_ms = c.library_shift_ms = 12;
    c.offset_text = "-0.5120";
    c.strength = 0.9;
    u.judgement.choices.push_back(c);
    u.measurement.map_raster = bmp_from_raster(raster(60, 20, shade));
    s.units.push_back(u);
    return s;
}

map_request to_folder(const std::string &folder)
{
    map_request r;
    r.keep = true;
    r.folder = folder;
    r.drawn_by = "syncprobe test";
    return r;
}

std::string file_of(const std::string &folder, const map_result &m)
{
    return folder + "/" + map_file_name(m.key).substr(5);
}

} // namespace

TEST(Maps, AMapTheFolderHoldsWholeIsNotDrawnAgain)
{
    std::string folder = scratch_path("maps/folder");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const map_request request = to_folder(folder);

    // Not there: drawn, with its key and size.
    song_result s = song_with_raster("Song", rgb{10, 20, 30});
    finish_maps(s, request);
    const map_result drawn = s.units[0].map;
    ASSERT_EQ(drawn.error, "");
    ASSERT_FALSE(drawn.png.empty());
    png_pixels pixels = decode_png(drawn.png);
    EXPECT_GT(pixels.width, 60);
    EXPECT_EQ(drawn.width, pixels.width);
    EXPECT_EQ(drawn.height, pixels.height);
    EXPECT_TRUE(s.units[0].measurement.map_raster.empty()) << "the raster let go";

    // There, whole (here another picture of its own size: whatever the
    // file under the name holds whole is taken for the map): not drawn,
    // the same key, the size read from the file.
    std::string other, why;
    ASSERT_TRUE(png_from_raster(raster(drawn.width, drawn.height, rgb{200, 0, 0}), other, why)) << why;
    write_bytes(file_of(folder, drawn), other);
    s = song_with_raster("Song", rgb{10, 20, 30});
    finish_maps(s, request);
    EXPECT_EQ(s.units[0].map.error, "");
    EXPECT_EQ(s.units[0].map.key, drawn.key);
    EXPECT_TRUE(s.units[0].map.png.empty()) << "drawn again";
    EXPECT_EQ(s.units[0].map.width, drawn.width);
    EXPECT_EQ(s.units[0].map.height, drawn.height);
    EXPECT_EQ(read_bytes(file_of(folder, drawn)), other);

    // Cut short anywhere, or not a PNG: drawn again.
    for (size_t keep : {drawn.png.size() - 1, drawn.png.size() / 2, size_t(33), size_t(8), size_t(0)}) {
        write_bytes(file_of(folder, drawn), drawn.png.substr(0, keep));
        s = song_with_raster("Song", rgb{10, 20, 30});
        finish_maps(s, request);
        EXPECT_EQ(s.units[0].map.png, drawn.png) << keep << " bytes";
        EXPECT_EQ(s.units[0].map.key, drawn.key);
    }
    std::string damaged = drawn.png;
    damaged[damaged.size() / 2] ^= 0x20;
    write_bytes(file_of(folder, drawn), damaged);
    s = song_with_raster("Song", rgb{10, 20, 30});
    finish_maps(s, request);
    EXPECT_EQ(s.units[0].map.png, drawn.png) << "a damaged byte";

    // Another title on the map, or another raster: another key, drawn.
    write_bytes(file_of(folder, drawn), drawn.png);
    for (const song_result &changed : {song_with_raster("Other", rgb{10, 20, 30}),
                                       song_with_raster("Song", rgb{10, 20, 31})}) {
        s = changed;
        finish_maps(s, request);
        EXPECT_NE(s.units[0].map.key, drawn.key);
        EXPECT_FALSE(s.units[0].map.png.empty());
    }

    // A .png map file asked for beside the report needs the picture: drawn;
    // a .bmp map file is the raster, written, and the map not drawn.
    map_request with_file = request;
    with_file.path = scratch_path("maps/asked.png");
    s = song_with_raster("Song", rgb{10, 20, 30});
    finish_maps(s, with_file);
    EXPECT_EQ(s.units[0].map.png, drawn.png);
    EXPECT_EQ(read_bytes(with_file.path), drawn.png);
    with_file.path = scratch_path("maps/asked.bmp");
    s = song_with_raster("Song", rgb{10, 20, 30});
    s.units[0].measurement.map_bmp = s.units[0].measurement.map_raster;
    const std::string bmp = s.units[0].measurement.map_bmp;
    finish_maps(s, with_file);
    EXPECT_EQ(s.units[0].map.error, "");
    EXPECT_TRUE(s.units[0].map.png.empty());
    EXPECT_EQ(s.units[0].map.key, drawn.key);
    EXPECT_EQ(read_bytes(with_file.path), bmp);

    // Without a folder (the page with its maps inside): drawn, no key.
    s = song_with_raster("Song", rgb{10, 20, 30});
    map_request inside;
    inside.keep = true;
    finish_maps(s, inside);
    EXPECT_EQ(s.units[0].map.png, drawn.png);
    EXPECT_EQ(s.units[0].map.key, "");
}

TEST(MapKey, TheRastersHashNamesTheMapAsTheRasterDoes)
{
    const std::string bmp = bmp_from_raster(raster(40, 10, rgb{10, 20, 30}));
    map_labels labels;
    labels.title = "Song";
    EXPECT_EQ(map_key_of_hash(hash_of_bytes(bmp), labels, "syncprobe 1"), map_key(bmp, labels, "syncprobe 1"));
    const std::string other = bmp_from_raster(raster(40, 10, rgb{10, 20, 31}));
    EXPECT_NE(map_key_of_hash(hash_of_bytes(other), labels, "syncprobe 1"), map_key(bmp, labels, "syncprobe 1"));
}

// A build without the cache (Windows) never has a raster from it.
#ifdef SYNCPROBE_HAS_CACHE
namespace {

// The song as a run from the cache has it: its rasters deflated, as the
// cache keeps them.
song_result from_cache(song_result s)
{
    measurement_result &m = s.units[0].measurement;
    measurement_result back = m;
    EXPECT_TRUE(unpack_measurement(pack_measurement(m), back));
    EXPECT_TRUE(back.map_raster.empty() && back.kept_raster.size > 0);
    m = back;
    return s;
}

} // namespace

TEST(Maps, ARasterFromTheCacheMakesTheMapItsBytesMake)
{
    const std::string folder = scratch_path("maps/from-cache");
    struct request_case {
        const char *what;
        map_request request;
        bool bmp_file; // the labelled map's raster is also the .bmp file's
        bool held;     // the folder holds the map when the cached song comes
    };
    map_request inside;
    inside.keep = true;
    map_request later = inside;
    later.later = true;
    map_request png_file = to_folder(folder);
    png_file.path = scratch_path("maps/from-cache-file.png");
    map_request bmp_file = to_folder(folder);
    bmp_file.path = scratch_path("maps/from-cache-file.bmp");
    const request_case cases[] = {
        {"a folder without the map", to_folder(folder), false, false},
        {"a folder with the map", to_folder(folder), false, true},
        {"maps inside the page", inside, false, false},
        {"drawn later", later, false, false},
        {"a .png file", png_file, false, false},
        {"a .bmp file", bmp_file, true, true},
    };
    for (const request_case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        song_result fresh = song_with_raster("Song", rgb{10, 20, 30});
        measurement_result &m = fresh.units[0].measurement;
        if (c.bmp_file)
            m.map_bmp = m.map_raster;
        const std::string raster_bytes = m.map_raster;
        song_result cached = from_cache(fresh);
        finish_maps(fresh, c.request);
        const std::string file = c.request.path.empty() ? "" : read_bytes(c.request.path);
        if (c.held)
            write_bytes(file_of(folder, fresh.units[0].map), fresh.units[0].map.png);
        if (!c.request.path.empty())
            fs::remove(c.request.path);
        finish_maps(cached, c.request);
        const map_result &a = fresh.units[0].map, &b = cached.units[0].map;
        EXPECT_EQ(b.error, a.error);
        EXPECT_EQ(b.key, a.key);
        EXPECT_EQ(b.width, a.width);
        EXPECT_EQ(b.height, a.height);
        if (c.held) {
            EXPECT_TRUE(b.png.empty()) << "drawn again";
        } else {
            EXPECT_TRUE(b.png == a.png) << "the same picture, byte for byte";
        }
        if (!c.request.path.empty()) {
            EXPECT_TRUE(read_bytes(c.request.path) == file) << "the same file, byte for byte";
        }
        if (c.request.later) {
            // Left for the one who draws it, inflated.
            EXPECT_TRUE(cached.units[0].measurement.map_raster == raster_bytes);
        } else {
            EXPECT_TRUE(cached.units[0].measurement.map_raster.empty());
            EXPECT_EQ(cached.units[0].measurement.kept_raster.size, 0u) << "let go";
        }
    }
}

TEST(Maps, ARasterFromTheCacheIsInflatedOnlyToBeDrawn)
{
    // Its bytes spoilt after the record was read: a map the folder holds
    // is named from the hash alone, with no complaint; one to draw says
    // the cache's raster cannot be read, and has no name.
    const std::string folder = scratch_path("maps/not-inflated");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const map_request request = to_folder(folder);
    song_result drawn = song_with_raster("Song", rgb{10, 20, 30});
    song_result spoilt = from_cache(drawn);
    std::string &deflated = spoilt.units[0].measurement.kept_raster.deflated;
    deflated = std::string(deflated.size(), 'x');
    finish_maps(drawn, request);
    const map_result &there = drawn.units[0].map;
    ASSERT_FALSE(there.png.empty());

    song_result s = spoilt;
    finish_maps(s, request);
    EXPECT_EQ(s.units[0].map.error, "the map kept in the cache cannot be read");
    EXPECT_EQ(s.units[0].map.key, "");

    write_bytes(file_of(folder, there), there.png);
    s = spoilt;
    finish_maps(s, request);
    EXPECT_EQ(s.units[0].map.error, "");
    EXPECT_EQ(s.units[0].map.key, there.key);
    EXPECT_TRUE(s.units[0].map.png.empty());
}

#endif // SYNCPROBE_HAS_CACHE
