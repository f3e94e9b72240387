// Any bytes read as a chart file of every format the program knows (now the
// StepMania family: the same bytes as an .sm and as an .ssc). Each timing
// unit is either refused with a reason, or its timing is one the beat walk
// can take: the walk, its stretches and the offsets' places are checked.
// Then every offset that --apply could rewrite is rewritten, and the file
// read again must give the new value to exactly the units that read it,
// with nothing else of the file changed.
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "formats/chart.h"
#include "formats/offset_text.h"
#include "text/number.h"
#include "timing/timing.h"

#define FUZZ_EXPECT(condition) \
    do {                       \
        if (!(condition))      \
            __builtin_trap();  \
    } while (0)

namespace {

const char *const NAMES[] = {"Songs/Pack/Song/song.sm", "Songs/Pack/Song/song.ssc"};

// A unit that can be measured: its timing is normalised, and the walk gives
// beats in order inside the music, cut into stretches that hold each once.
void check_timing(const timing_unit &u)
{
    const timing &t = u.t;
    FUZZ_EXPECT(isfinite(t.offset) && fabs(t.offset) <= MAX_OFFSET_SECONDS);
    FUZZ_EXPECT(!t.bpms.empty());
    for (size_t i = 0; i < t.bpms.size(); ++i) {
        FUZZ_EXPECT(t.bpms[i].value > 0);
        FUZZ_EXPECT(i == 0 || t.bpms[i - 1].beat <= t.bpms[i].beat);
    }
    for (const timing_entry &w : t.warps)
        FUZZ_EXPECT(w.value > 0);
    for (const timing_entry &d : t.delays)
        FUZZ_EXPECT(d.value >= 0);
    for (const timing_entry &s : t.stops)
        FUZZ_EXPECT(s.value > 0);

    const double end = 30;
    bool capped = false;
    std::vector<heard_beat> beats = heard_beats(t, end, u.last_beat, 5000, &capped);
    FUZZ_EXPECT(beats.size() <= 5000);
    for (size_t i = 0; i < beats.size(); ++i) {
        FUZZ_EXPECT(isfinite(beats[i].time) && beats[i].time >= 0 && beats[i].time <= end);
        FUZZ_EXPECT(beats[i].beat < u.last_beat);
        FUZZ_EXPECT(i == 0 || (beats[i].time > beats[i - 1].time &&
                               beats[i].beat > beats[i - 1].beat));
    }
    std::vector<bpm_stretch> parts = stretches_by_bpm(t, beats);
    FUZZ_EXPECT(parts.size() == t.bpms.size());
    size_t next = 0;
    for (const bpm_stretch &p : parts) {
        FUZZ_EXPECT(p.first == next && p.first <= p.last);
        next = p.last;
    }
    FUZZ_EXPECT(next == beats.size());
}

// The places a chart format gives lie inside the file, and a plain offset
// is one number there.
void check_places(const chart_file &f)
{
    for (const offset_number &n : f.offsets) {
        if (!n.plain)
            continue;
        FUZZ_EXPECT(n.begin < n.end && n.end <= f.bytes.size());
        double v = 0;
        FUZZ_EXPECT(read_number(f.bytes.substr(n.begin, n.end - n.begin), v));
    }
    for (const timing_unit &u : f.units) {
        FUZZ_EXPECT(u.offset >= -1 && u.offset < static_cast<int>(f.offsets.size()));
        FUZZ_EXPECT(!u.own_offset || u.offset >= 0);
        FUZZ_EXPECT(u.own_offset_at == std::string::npos || u.own_offset_at <= f.bytes.size());
        FUZZ_EXPECT(!u.error.empty() || u.offset >= 0); // a measured unit reads an offset
    }
}

// Rewrites each plain offset in turn: read again, the file has the same
// units, and those that read it (and only those) now read the new value.
void check_rewrites(const chart_file &f, const char *name)
{
    const std::string value = "-12.3456";
    for (size_t i = 0; i < f.offsets.size(); ++i) {
        const offset_number &n = f.offsets[i];
        if (!n.plain)
            continue;
        std::string bytes = apply_edits(f.bytes, {{n.begin, n.end, value}});
        chart_file again;
        read_chart(name, bytes, again);
        FUZZ_EXPECT(again.units.size() == f.units.size());
        for (size_t k = 0; k < f.units.size(); ++k) {
            const timing_unit &before = f.units[k], &after = again.units[k];
            FUZZ_EXPECT(after.label == before.label && after.own_offset == before.own_offset);
            if (before.offset == static_cast<int>(i))
                FUZZ_EXPECT(after.offset_text == value);
            else
                FUZZ_EXPECT(after.offset_text == before.offset_text);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    for (const char *name : NAMES) {
        chart_file f;
        read_chart(name, bytes, f);
        FUZZ_EXPECT(f.bytes == bytes && !f.units.empty());
        check_places(f);
        for (const timing_unit &u : f.units) {
            if (!u.error.empty())
                continue;
            // The music is named, or it is said why the loader must look.
            FUZZ_EXPECT(u.music_name.empty() != u.music_unnamed.empty());
            check_timing(u);
        }
        check_rewrites(f, name);
    }
    return 0;
}
