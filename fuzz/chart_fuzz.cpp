// Any bytes read as a chart file of every format the program knows (the
// same bytes as an .sm, an .ssc, an .osu, a .qua, an UltraStar .txt and a
// guitar song's song.ini, and as the notes.chart and notes.mid beside a
// song.ini). Each timing
// unit is either refused with a reason, or its timing is one the beat walk
// can take: the walk, its stretches and the offsets' places are checked.
// Then every offset that --apply could rewrite is rewritten as --apply
// does, and the file read again must give the new value to exactly the
// units that read it, with every time that moves with it (.osu, .qua) moved by as
// much and nothing else of the file changed.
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

// Where the fuzzed bytes go: the chart file itself, or the file of its
// timing beside a fixed one (a guitar song's notes beside its song.ini).
struct source {
    const char *chart;  // the chart file's name
    const char *beside; // the timing file's name, or null
    const char *fixed;  // the other file's bytes, or null
    bool fuzz_beside;   // the fuzzed bytes are the timing file's
};

const char SONG_INI[] = "[song]\r\nname = Seed\r\ndelay = 20\r\n";
const char NOTES_CHART[] = "[Song]\n{\n  Offset = 0.1\n  Resolution = 192\n}\n"
                           "[SyncTrack]\n{\n  0 = TS 4\n  0 = B 120000\n  768 = B 150000\n}\n"
                           "[ExpertSingle]\n{\n  1728 = N 0 192\n}\n";

const source SOURCES[] = {
    {"Songs/Pack/Song/song.sm", nullptr, nullptr, false},
    {"Songs/Pack/Song/song.ssc", nullptr, nullptr, false},
    {"Songs/Pack/Song/song [Hard].osu", nullptr, nullptr, false},
    {"Songs/Pack/Song/hard.qua", nullptr, nullptr, false},
    {"Songs/Pack/Song/song.txt", nullptr, nullptr, false},
    {"Songs/Band - Song/song.ini", "Songs/Band - Song/notes.chart", NOTES_CHART, false},
    {"Songs/Band - Song/song.ini", "Songs/Band - Song/notes.chart", SONG_INI, true},
    {"Songs/Band - Song/song.ini", "Songs/Band - Song/notes.mid", SONG_INI, true},
};

// The chart file's bytes `bytes` read as the loader reads them, its timing
// file beside it.
void read_source(const source &s, const std::string &bytes, const std::string &beside, chart_file &f)
{
    read_chart(s.chart, bytes, f);
    if (s.beside)
        read_chart_timing(s.beside, beside, f);
}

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
        double v = 0;
        if (n.begin == n.end) { // a number the file leaves out, written in when it changes
            FUZZ_EXPECT(!n.before.empty() && n.end <= f.bytes.size() && read_number(n.written, v));
            continue;
        }
        FUZZ_EXPECT(n.begin < n.end && n.end <= f.bytes.size());
        std::string text = f.bytes.substr(n.begin, n.end - n.begin);
        if (f.format == chart_format::ultrastar) // its decimal comma
            for (char &c : text)
                c = c == ',' ? '.' : c;
        FUZZ_EXPECT(read_number(text, v));
    }
    for (const timing_unit &u : f.units) {
        FUZZ_EXPECT(u.offset >= -1 && u.offset < static_cast<int>(f.offsets.size()));
        FUZZ_EXPECT(!u.own_offset || u.offset >= 0);
        FUZZ_EXPECT(u.own_offset_at == std::string::npos || u.own_offset_at <= f.bytes.size());
        FUZZ_EXPECT(!u.error.empty() || u.offset >= 0); // a measured unit reads an offset
    }
}

// Rewrites each plain offset in turn as --apply does: read again, the file
// has the same units, and those that read it (and only those) now read the
// new value. Where every time moves with the offset (.osu), the fix is a
// small one as --apply writes it, and each time moved by as much (to a
// whole ms for a time written as a whole number); a time pushed beyond any
// music is said so.
void check_rewrites(const chart_file &f, const source &s, const std::string &beside)
{
    for (size_t i = 0; i < f.offsets.size(); ++i) {
        const offset_number &n = f.offsets[i];
        if (!n.plain)
            continue;
        const bool moves_all = !f.moved_numbers.empty();
        std::string value = "-12.3456";
        for (const timing_unit &u : f.units)
            if (moves_all && u.offset == static_cast<int>(i) && u.error.empty())
                value = offset_text_for(u, u.t.offset - 0.0123456);
        std::string bytes = apply_edits(f.bytes, offset_edits(f, i, value));
        chart_file again;
        read_source(s, bytes, beside, again);
        FUZZ_EXPECT(again.units.size() == f.units.size());
        if (moves_all && !again.units[0].error.empty()) {
            FUZZ_EXPECT(again.units[0].error.find("beyond any music") != std::string::npos);
            continue;
        }
        FUZZ_EXPECT(again.moved_numbers.size() == f.moved_numbers.size());
        double from = 0, to = 0;
        read_number(f.bytes.substr(n.begin, n.end - n.begin), from);
        read_number(value, to);
        for (size_t k = 0; k < f.moved_numbers.size(); ++k) {
            double was = 0, is = 0;
            FUZZ_EXPECT(read_number(f.moved_numbers[k].written, was));
            FUZZ_EXPECT(read_number(again.moved_numbers[k].written, is));
            FUZZ_EXPECT(fabs(is - (was + to - from)) <= 0.5 + 1e-9 * fabs(was));
        }
        for (size_t k = 0; k < f.units.size(); ++k) {
            const timing_unit &before = f.units[k], &after = again.units[k];
            FUZZ_EXPECT(after.label == before.label && after.own_offset == before.own_offset);
            double now = 0;
            if (before.offset != static_cast<int>(i))
                FUZZ_EXPECT(after.offset_text == before.offset_text);
            else if (!moves_all)
                FUZZ_EXPECT(after.offset_text == value);
            else // another red line may now be as early, to the rounding of its time
                FUZZ_EXPECT(read_number(after.offset_text, now) && fabs(now - to) <= 0.5);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string fuzzed(reinterpret_cast<const char *>(data), size);
    for (const source &s : SOURCES) {
        const std::string bytes = s.fuzz_beside ? std::string(s.fixed) : fuzzed;
        const std::string beside = s.fuzz_beside ? fuzzed : s.fixed ? std::string(s.fixed) : "";
        chart_file f;
        read_source(s, bytes, beside, f);
        FUZZ_EXPECT(f.bytes == bytes && !f.units.empty());
        check_places(f);
        for (const timing_unit &u : f.units) {
            if (!u.error.empty())
                continue;
            // The music is named, or it is said why the loader must look.
            FUZZ_EXPECT(u.music_name.empty() != u.music_unnamed.empty());
            check_timing(u);
        }
        check_rewrites(f, s, beside);
    }
    return 0;
}
