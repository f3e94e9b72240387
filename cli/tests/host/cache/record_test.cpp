// The bytes the cache keeps for a measurement: read back exactly, and
// refused, never half-read, when they are not a record whole.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cache/record.h"
#include "key_hasher.h"

namespace {

// A measurement with every kept part set, and numbers that text would not
// keep exactly (a NaN, an infinity, a tenth).
measurement_result full_measurement()
{
    measurement_result m;
    m.measured = true;
    m.error = "";
    m.library_error = "too few beats";
    m.choices.push_back({-0.2986, 23.6, 0.99, -0.1, 0.1});
    m.choices.push_back({-0.5, 0.1, 0.31, -7.25, 12.5});
    m.map_range = 60;
    m.map_bmp = std::string("BM\0\x01\xff", 5);
    m.map_raster = "raster";
    m.stretches.examined = true;
    segment_diagnosis seg;
    seg.first_beat = 0;
    seg.last_beat = std::numeric_limits<double>::infinity();
    seg.bpm = 120.06;
    seg.stretches.push_back({0, 20, 0, -1.5, 0.8, true});
    seg.stretches.push_back({20, 40, 40, std::nan(""), 0, false});
    seg.diagnosis.kind = drift_kind::jump;
    seg.diagnosis.stretches = 2;
    seg.diagnosis.jump_ms = 40;
    seg.diagnosis.jump_at_s = 61.0;
    seg.diagnosis.jump_beat = 121;
    seg.suggested_bpm = 120.049;
    seg.bpm_checked = true;
    seg.checked_spread_ms = 0.1;
    m.stretches.segments.push_back(seg);
    m.off_beat.checked = true;
    m.off_beat.stronger = true;
    m.off_beat.library_offset = -0.25;
    return m;
}

TEST(CacheRecord, EveryKeptPartComesBackExactly)
{
    measurement_result m = full_measurement();
    measurement_result back;
    ASSERT_TRUE(unpack_measurement(pack_measurement(m), back));
    // The same bytes again: every number, NaN included, came back bit for bit.
    EXPECT_EQ(pack_measurement(back), pack_measurement(m));
    ASSERT_EQ(back.choices.size(), 2u);
    EXPECT_EQ(back.choices[1].spread_low_ms, -7.25);
    // The rasters come back deflated, with their sizes and hashes, and
    // inflate to the bytes kept.
    EXPECT_TRUE(back.map_bmp.empty() && back.map_raster.empty());
    EXPECT_EQ(back.kept_bmp.size, m.map_bmp.size());
    EXPECT_EQ(back.kept_bmp.hash, hash_of_bytes(m.map_bmp));
    EXPECT_EQ(back.kept_raster.hash, hash_of_bytes(m.map_raster));
    std::string bmp, raster;
    ASSERT_TRUE(inflate_raster(back.kept_bmp, bmp));
    ASSERT_TRUE(inflate_raster(back.kept_raster, raster));
    EXPECT_EQ(bmp, m.map_bmp);
    EXPECT_EQ(raster, m.map_raster);
    ASSERT_EQ(back.stretches.segments.size(), 1u);
    EXPECT_TRUE(std::isinf(back.stretches.segments[0].last_beat));
    EXPECT_TRUE(std::isnan(back.stretches.segments[0].stretches[1].shift_ms));
    EXPECT_EQ(back.stretches.segments[0].diagnosis.kind, drift_kind::jump);
    EXPECT_TRUE(back.off_beat.stronger);
    EXPECT_EQ(back.library_error, "too few beats");
}

TEST(CacheRecord, NoRasterComesBackAsNone)
{
    measurement_result m = full_measurement();
    m.map_bmp.clear();
    measurement_result back;
    ASSERT_TRUE(unpack_measurement(pack_measurement(m), back));
    EXPECT_EQ(back.kept_bmp.size, 0u);
    EXPECT_EQ(back.kept_bmp.hash, "");
    std::string bytes = "untouched";
    EXPECT_FALSE(inflate_raster(back.kept_bmp, bytes));
    EXPECT_EQ(bytes, "untouched");
    EXPECT_EQ(back.kept_raster.size, m.map_raster.size());
}

TEST(CacheRecord, ARasterThatDoesNotInflateToItsSizeIsRefused)
{
    measurement_result back;
    ASSERT_TRUE(unpack_measurement(pack_measurement(full_measurement()), back));
    packed_raster longer = back.kept_raster, cut = back.kept_raster, garbled = back.kept_raster;
    longer.size += 1;
    cut.deflated.pop_back();
    garbled.deflated[garbled.deflated.size() / 2] ^= 0x55;
    garbled.deflated[0] ^= 0x01;
    for (const packed_raster &p : {longer, cut, garbled}) {
        std::string bytes = "untouched";
        EXPECT_FALSE(inflate_raster(p, bytes));
        EXPECT_EQ(bytes, "untouched");
    }
}

TEST(CacheRecord, WhatIsMeasuredBeforeTheLibraryIsLeftAsItIs)
{
    measurement_result back;
    back.duration = 20.2;
    back.beat_count = 47;
    back.chart_end = 19.5;
    ASSERT_TRUE(unpack_measurement(pack_measurement(full_measurement()), back));
    EXPECT_EQ(back.duration, 20.2);
    EXPECT_EQ(back.beat_count, 47);
    EXPECT_EQ(back.chart_end, 19.5);
}

TEST(CacheRecord, BytesThatAreNoWholeRecordAreRefused)
{
    std::string whole = pack_measurement(full_measurement());
    std::string other_format = whole;
    other_format[0] = static_cast<char>(other_format[0] + 1);
    std::string one_bit = whole;
    one_bit[whole.size() / 2] ^= 0x04;
    std::string huge_count = pack_measurement(measurement_result());
    // The choices' count, after the format, the flag and two empty texts.
    huge_count[16] = '\xff';
    huge_count[17] = '\xff';
    // Rasters kept whole but not as a raster is kept: no hash, or a hash
    // with nothing deflated, or bytes for none.
    auto with_bmp = [](const packed_raster &p) {
        measurement_result m;
        m.kept_bmp = p;
        return pack_measurement(m);
    };
    const std::string digits(32, 'a');
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"cut in the middle", whole.substr(0, whole.size() / 2)},
        {"cut by one byte", whole.substr(0, whole.size() - 1)},
        {"a byte too many", whole + "x"},
        {"another format", other_format},
        {"a count beyond the bytes", huge_count},
        {"one bit changed", one_bit},
        {"a raster without its hash", with_bmp({5, "", "x"})},
        {"a raster's hash cut short", with_bmp({5, digits.substr(1), "x"})},
        {"a raster with no bytes", with_bmp({5, digits, ""})},
        {"bytes for no raster", with_bmp({0, "", "x"})},
    };
    for (const auto &c : cases) {
        measurement_result m;
        m.error = "untouched";
        EXPECT_FALSE(unpack_measurement(c.bytes, m)) << c.what;
        EXPECT_EQ(m.error, "untouched") << c.what;
        EXPECT_TRUE(m.choices.empty()) << c.what;
    }
}

} // namespace
