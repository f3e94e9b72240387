/*
 * Reads a Standard MIDI File into a tick_timing. read_midi checks the header chunk, walks every
 * chunk by its stated length and hands each MTrk chunk to read_track through a cursor bounded to
 * that chunk. Each track adds tempos and time signatures at absolute ticks to shared lists and
 * raises the shared last-event and last-note ticks. Only when every track reads cleanly are the
 * lists sorted, divided by the header's ticks per beat and merged into beats. Any failure returns
 * at once with an error naming the track.
 */
#include "formats/midi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

struct tick_value {
    uint64_t tick;
    double value;
};

// The bytes of one chunk, read forward; every read checks what is left.
struct cursor {
    // Refers into the file's bytes; `end` is the chunk's end, not the file's, so a track cannot
    // read into the next chunk.
    const std::string &b;
    size_t at, end;

    bool byte(unsigned &v)
    {
        if (at >= end)
            return false;
        v = static_cast<unsigned char>(b[at++]);
        return true;
    }
    // A variable-length number: seven bits a byte, at most four bytes.
    bool vlq(uint32_t &v)
    {
        // Groups of seven bits, most significant first, where a set high bit means another byte
        // follows: 0x81 0x00 is 128.
        v = 0;
        for (int i = 0; i < 4; ++i) {
            unsigned c = 0;
            if (!byte(c))
                return false;
            v = (v << 7) | (c & 0x7F);
            if (!(c & 0x80))
                return true;
        }
        return false; // a fifth byte: not a MIDI number
    }
    bool skip(uint32_t n)
    {
        // Compared as end - at, so a huge n cannot make at + n wrap past the end.
        if (n > end - at)
            return false;
        at += n;
        return true;
    }
};

uint32_t be(const std::string &b, size_t at, int n)
{
    // Reads n bytes big-endian with no bound check; each caller has already checked that they lie
    // inside b.
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// One track's events: its tempos, time signatures, notes and last event.
// False with the reason when the track cannot be read to its end.
bool read_track(cursor c, std::vector<tick_value> &tempos, std::vector<tick_value> &meters,
                uint64_t &last_event, uint64_t &last_note, bool &any_note, std::string &why)
{
    // Delta times are summed into an absolute tick, and 64 bits keep the sum from wrapping.
    uint64_t tick = 0;
    unsigned running = 0;
    while (c.at < c.end) {
        uint32_t delta = 0;
        if (!c.vlq(delta)) {
            why = "a delta time runs past the end of its track";
            return false;
        }
        tick += delta;
        unsigned status = 0;
        if (!c.byte(status)) {
            why = "an event is cut off at the end of its track";
            return false;
        }
        if (status < 0x80) {
            // Running status: the data byte belongs to the last channel message.
            if (!running) {
                why = "a data byte with no status before it";
                return false;
            }
            // Steps back so the data byte is read again below as the first data byte of the
            // repeated message.
            --c.at;
            status = running;
        }
        if (status == 0xFF) {
            unsigned type = 0;
            uint32_t length = 0;
            // The length is checked before the jump, so c.at never passes c.end.
            if (!c.byte(type) || !c.vlq(length) || length > c.end - c.at) {
                why = "a meta event runs past the end of its track";
                return false;
            }
            size_t data = c.at;
            c.at += length;
            // Bytes after the end-of-track meta event are ignored, and the end itself is not
            // counted as an event.
            if (type == 0x2F)
                break; // the end of the track
            last_event = std::max(last_event, tick);
            if (type == 0x51 && length >= 3) {
                // Microseconds per beat: 500000 gives 60e6 / 500000 = 120 BPM.
                uint32_t us = be(c.b, data, 3);
                if (us == 0) {
                    why = "a tempo of 0 microseconds per beat";
                    return false;
                }
                tempos.push_back({tick, 60e6 / us});
            } else if (type == 0x58 && length >= 2) {
                // The second byte is the power of two of the note value: 6 and 3 give 6 × 4 / 8 =
                // 3 beats a measure. Signatures outside the checked range are skipped without an
                // error.
                unsigned numerator = static_cast<unsigned char>(c.b[data]);
                unsigned exponent = static_cast<unsigned char>(c.b[data + 1]);
                if (numerator >= 1 && exponent <= 10)
                    meters.push_back({tick, numerator * 4 / std::pow(2.0, exponent)});
            }
            // Many charts keep the running status across meta and system
            // exclusive events, and the games read them.
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            uint32_t length = 0;
            if (!c.vlq(length) || !c.skip(length)) {
                why = "a system exclusive event runs past the end of its track";
                return false;
            }
            continue;
        }
        // Other system bytes have no length to skip over, so the track cannot be followed past
        // them.
        if (status >= 0xF0) {
            why = "an unknown event";
            return false;
        }
        running = status;
        unsigned kind = status & 0xF0;
        unsigned a = 0, v = 0;
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte; every other
        // channel message carries two.
        if (!c.byte(a) || ((kind != 0xC0 && kind != 0xD0) && !c.byte(v))) {
            why = "an event is cut off at the end of its track";
            return false;
        }
        last_event = std::max(last_event, tick);
        // A note-on with velocity 0 counts as an event but not as a note.
        if (kind == 0x90 && v > 0) {
            last_note = std::max(last_note, tick);
            any_note = true;
        }
    }
    return true;
}

} // namespace

tick_timing read_midi(const std::string &b)
{
    tick_timing out;
    // 14 bytes cover the chunk id, its length and the header fields up to the ticks-per-beat
    // division read below.
    if (b.size() < 14 || b.compare(0, 4, "MThd") != 0) {
        out.error = "notes.mid is not a MIDI file: it does not start with \"MThd\"";
        return out;
    }
    uint32_t header = be(b, 4, 4);
    // Written against b.size() - 8 to avoid overflow; the first chunk after the header starts
    // right after its declared length.
    if (header < 6 || header > b.size() - 8) {
        out.error = "notes.mid: its header chunk is cut short";
        return out;
    }
    unsigned division = be(b, 12, 2);
    if (division & 0x8000) {
        out.error = "notes.mid counts time in SMPTE frames, not ticks per beat; the games read ticks per beat";
        return out;
    }
    if (division == 0) {
        out.error = "notes.mid: its header gives 0 ticks per beat";
        return out;
    }
    std::vector<tick_value> tempos, meters;
    uint64_t last_event = 0, last_note = 0;
    bool any_note = false;
    size_t at = 8 + header;
    int track = 0;
    while (at < b.size()) {
        if (b.size() - at < 8) {
            out.error = "notes.mid: a chunk header is cut short at byte " + std::to_string(at);
            return out;
        }
        uint32_t length = be(b, at + 4, 4);
        // A chunk longer than the rest of the file stops reading, while chunks with an id other
        // than MTrk are skipped by their length.
        if (length > b.size() - at - 8) {
            out.error = "notes.mid: the chunk at byte " + std::to_string(at) + " says it holds " +
                        std::to_string(length) + " bytes; the file ends before";
            return out;
        }
        if (b.compare(at, 4, "MTrk") == 0) {
            ++track;
            std::string why;
            if (!read_track({b, at + 8, at + 8 + length}, tempos, meters, last_event, last_note,
                            any_note, why)) {
                out.error = "notes.mid track " + std::to_string(track) + ": " + why;
                return out;
            }
        }
        at += 8 + length;
    }
    if (track == 0) {
        out.error = "notes.mid holds no track";
        return out;
    }
    // Example: a division of 480 puts tick 960 at beat 2.
    const double per_beat = division;
    // Of two at one tick the later holds: the first track's, then the
    // others' in their order (a chart keeps its tempo map in the first).
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const tick_value &x, const tick_value &y) { return x.tick < y.tick; });
    std::stable_sort(meters.begin(), meters.end(),
                     [](const tick_value &x, const tick_value &y) { return x.tick < y.tick; });
    // A tempo at tick 0 overwrites this default below instead of adding a second entry at beat 0.
    out.bpms.push_back({0, 120}); // until the first set tempo
    for (const tick_value &t : tempos) {
        double beat = static_cast<double>(t.tick) / per_beat;
        if (out.bpms.back().beat == beat)
            out.bpms.back().value = t.value;
        else
            out.bpms.push_back({beat, t.value});
    }
    for (const tick_value &m : meters) {
        double beat = static_cast<double>(m.tick) / per_beat;
        if (!out.meters.empty() && out.meters.back().beat == beat)
            out.meters.back().value = m.value;
        else
            out.meters.push_back({beat, m.value});
    }
    // last_event starts at 0, so a file with no counted event reports beat 0, not -1; only a file
    // with no note-on gives -1 for the last note.
    out.last_event_beat = static_cast<double>(last_event) / per_beat;
    out.last_note_beat = any_note ? static_cast<double>(last_note) / per_beat : -1;
    return out;
}
