/*
 * Parses a notes.chart line by line into a tick_timing. [Song] keys give the resolution, offset
 * and title, and [SyncTrack] lines collect tempos and time signatures at their ticks. Every other
 * section's tick-keyed lines only push the last event and last note further. Only after the whole
 * text is read, and only when no error was met, are the collected ticks sorted and divided by the
 * resolution into beats, so a Resolution line may come after the events it scales.
 * measure_end_after then cuts those beats into measures.
 */
#include "formats/guitar_chart.h"

#include <algorithm>
#include <cmath>

#include "text/number.h"
#include "text/text.h"

namespace {

// A tick as the file writes it: a whole number, not negative.
bool read_tick(const std::string &text, double &tick)
{
    // Rejects fractions, negatives and values past 1e15, so a key such as "1.5" or "-3" is not a
    // tick and the caller skips its line.
    double v = 0;
    if (!read_number(text, v) || v < 0 || v != std::floor(v) || v > 1e15)
        return false;
    tick = v;
    return true;
}

std::vector<std::string> words_of(const std::string &s)
{
    std::vector<std::string> out;
    size_t at = 0;
    // Splits on runs of whitespace, so "B  120000" gives two words and leading or trailing spaces
    // give no empty word.
    while (at < s.size()) {
        while (at < s.size() && is_space(s[at]))
            ++at;
        size_t b = at;
        while (at < s.size() && !is_space(s[at]))
            ++at;
        if (at > b)
            out.push_back(s.substr(b, at - b));
    }
    return out;
}

struct tick_value {
    double tick;
    double value;
};

} // namespace

double measure_end_after(const tick_timing &t, double beat)
{
    // Before any time signature, measures are 4 beats long from beat 0. Example: with meters of 4
    // at beat 0 and 3 at beat 8, beat 10 gives start 8, length 3 and floor(2/3)+1 = 1 measure, so
    // 11. A beat on a measure's start, such as 8 with no meters, ends its own measure at 12.
    double start = 0, length = 4;
    for (const timing_entry &m : t.meters) {
        if (m.beat > beat)
            break;
        // A new signature starts a new measure where it stands.
        start = m.beat;
        length = m.value;
    }
    return start + (std::floor((beat - start) / length) + 1) * length;
}

tick_timing read_guitar_chart(const std::string &bytes)
{
    tick_timing out;
    std::string section;
    double resolution = 0;
    bool has_resolution = false;
    std::vector<tick_value> tempos, meters;
    // -1 means no event or note yet; any tick read is at least 0, so std::max replaces it.
    double last_event = -1, last_note = -1;
    // Skips these three marker bytes when the file starts with them, so the first line's key
    // compares as written.
    size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    size_t line_number = 0;
    // Keeps only the first error with its line number. The lines after it are still read, yet
    // nothing is built once an error is set.
    auto fail = [&](const std::string &why) {
        if (out.error.empty())
            out.error = "notes.chart line " + std::to_string(line_number) + ": " + why;
    };
    while (at < bytes.size()) {
        size_t nl = bytes.find('\n', at);
        size_t end = nl == std::string::npos ? bytes.size() : nl;
        std::string line = trim(bytes.substr(at, end - at));
        at = nl == std::string::npos ? bytes.size() : nl + 1;
        ++line_number;
        if (line.empty() || line == "{" || line == "}")
            continue;
        // A bracketed line switches the section for every key line after it, until the next
        // bracketed line.
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // Lines without "=" are neither keys nor events and are passed over without an error.
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (section == "Song") {
            if (key == "Resolution") {
                has_resolution = true;
                // !(resolution >= 1) also rejects NaN. A Resolution of 192 makes tick 384 beat 2.
                if (!read_number(value, resolution) || !(resolution >= 1) || resolution > 1e9)
                    fail("the Resolution \"" + visible(value) + "\" is not a number of ticks per beat");
            } else if (key == "Offset") {
                double s = 0;
                // The text is kept even when it cannot be read as seconds.
                out.offset_written = value;
                if (!read_number(value, s) || std::fabs(s) > MAX_OFFSET_SECONDS)
                    fail("the Offset \"" + visible(value) + "\" is not a number of seconds");
                else
                    out.audio_sooner_s = s;
            } else if (key == "Name" && value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                out.title = value.substr(1, value.size() - 2);
            }
            continue;
        }
        double tick = 0;
        if (!read_tick(key, tick))
            continue; // not an event: the games skip it
        std::vector<std::string> w = words_of(value);
        if (w.empty())
            continue;
        if (section == "SyncTrack") {
            double v = 0;
            if (w[0] == "B") {
                // "B 120000" is 120 BPM: the number is divided by 1000 when stored.
                if (w.size() < 2 || !read_number(w[1], v) || !(v > 0) || v > 1e12)
                    fail("the tempo \"" + visible(value) + "\" is not a thousandth of a BPM above 0");
                else
                    tempos.push_back({tick, v / 1000});
            } else if (w[0] == "TS") {
                // A TS with no second word means a power of 2, a quarter note. "TS 7 3" gives 7 ×
                // 4 / 8 = 3.5 beats a measure and "TS 4" gives 4. Both words are floored before
                // use.
                double exponent = 2;
                if (w.size() < 2 || !read_number(w[1], v) || v < 1 || v > 1000 ||
                    (w.size() > 2 && (!read_number(w[2], exponent) || exponent < 0 || exponent > 10)))
                    fail("the time signature \"" + visible(value) + "\" cannot be read");
                else
                    meters.push_back({tick, std::floor(v) * 4 / std::pow(2.0, std::floor(exponent))});
            }
            continue;
        }
        // SyncTrack lines never reach here, so tempo ticks count as events only after the loop and
        // signatures never do. [Events] lines count as events but never as notes.
        last_event = std::max(last_event, tick);
        if (section != "Events" && w[0] == "N") {
            double length = 0;
            // A note's third word is its sustain in ticks: "768 = N 0 192" ends at tick 960, which
            // is beat 5 at a Resolution of 192.
            if (w.size() > 2 && read_tick(w[2], length))
                last_note = std::max(last_note, tick + length);
            else
                last_note = std::max(last_note, tick);
        }
    }
    if (!has_resolution && out.error.empty())
        out.error = "notes.chart: [Song] has no Resolution (ticks per beat)";
    if (!out.error.empty())
        return out;
    // With no B line, the song plays at 120 BPM from beat 0.
    if (tempos.empty())
        tempos.push_back({0, 120}); // the tempo when none is set
    // Of two at one tick the later holds; the first holds from the start.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const tick_value &a, const tick_value &b) { return a.tick < b.tick; });
    std::stable_sort(meters.begin(), meters.end(),
                     [](const tick_value &a, const tick_value &b) { return a.tick < b.tick; });
    for (const tick_value &t : tempos) {
        // The first tempo is placed at beat 0 whatever its tick, so bpms always starts at 0. A
        // later tempo on the same beat overwrites the one before it.
        double beat = out.bpms.empty() ? 0 : t.tick / resolution;
        if (!out.bpms.empty() && out.bpms.back().beat == beat)
            out.bpms.back().value = t.value;
        else
            out.bpms.push_back({beat, t.value});
    }
    for (const tick_value &m : meters) {
        // Signatures keep their own beats; measure_end_after assumes 4-beat measures before the
        // first one.
        double beat = m.tick / resolution;
        if (!out.meters.empty() && out.meters.back().beat == beat)
            out.meters.back().value = m.value;
        else
            out.meters.push_back({beat, m.value});
    }
    // Tempo ticks count toward the last event. Because tempos is never empty here, last_event is
    // at least 0 and last_event_beat is not -1 on success.
    for (const tick_value &t : tempos)
        last_event = std::max(last_event, t.tick);
    out.last_event_beat = last_event < 0 ? -1 : last_event / resolution;
    out.last_note_beat = last_note < 0 ? -1 : last_note / resolution;
    return out;
}
