/*
 * Makes each timing's listening file: it picks the offset to hear, decodes the music, places
 * ticks, mixes them into the asked span, encodes and writes. Music is decoded at most once per
 * music_id and kept in decoded_music for every unit that shares it. A failing step ends only that
 * unit's work, recording a listen_problem and its detail in u.listen; later units still run.
 */
#include "listen/write_listening.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include <syncprobe.h>

#include "files/files.h"
#include "listen/encoders.h"
#include "listen/ticks.h"
#include "measure.h"
#include "stems.h"

song_ptr decode_music(const timing_unit &u, std::string &error)
{
    const std::string &path = u.music;
    music_bytes m;
    // A failed read leaves its reason in m.error; the path is appended so the message names the
    // file.
    if (!read_unit_music(u, m)) {
        error = m.error + " (" + path + ")";
        return nullptr;
    }
    song_ptr song(sp_decode(m.bytes.data(), static_cast<int>(m.bytes.size())));
    // Failure is read from sp_error of the decoded song, and its text, with the path, becomes the
    // error.
    if (const char *e = sp_error(song.get())) {
        error = std::string(e) + " (" + path + ")";
        return nullptr;
    }
    return song;
}

std::vector<tick> listening_ticks(const unit_result &u, double offset, int rate, int64_t samples)
{
    // INFINITY as the last beat lets place_ticks run ticks to the end of the music when the whole
    // song was measured.
    double last_beat = u.measurement.whole_song ? INFINITY : u.unit.last_beat;
    return place_ticks(u.unit.t, offset, last_beat, rate, samples);
}

namespace {

void listen_unit(unit_result &u, const listen_request &req,
                 const std::string &base, decoded_music &songs)
{
    listen_result &r = u.listen;
    // Set before any check, so a unit that fails still shows that listening was asked, with its
    // path and format.
    r.asked = true;
    r.path = map_path_for(base, u.unit.label);
    listen_format_of(r.path, r.format);
    r.as_is = req.as_is;
    r.mp3 = u.measurement.mp3;
    r.chart_offset_text = u.unit.offset_text;
    if (!u.unit.error.empty()) {
        r.problem = listen_problem::unit_unreadable;
        r.detail = u.unit.error;
        return;
    }
    // as_is hears the chart's own offset; otherwise the first judged choice, only when the unit
    // was measured and has at least one choice.
    if (req.as_is) {
        r.offset = u.unit.t.offset;
        r.offset_text = u.unit.offset_text;
    } else if (u.measurement.measured && !u.judgement.choices.empty()) {
        r.offset = u.judgement.choices[0].offset;
        r.offset_text = u.judgement.choices[0].offset_text;
    } else {
        r.problem = listen_problem::not_measured;
        return;
    }
    // Units sharing music reuse its entry, and a fresh decode is stored so later units and the
    // caller's map reuse it too.
    auto it = songs.find(music_id(u.unit));
    if (it == songs.end()) {
        std::string error;
        song_ptr song = decode_music(u.unit, error);
        if (!song) {
            r.problem = listen_problem::music_unreadable;
            r.detail = error;
            return;
        }
        it = songs.emplace(music_id(u.unit), std::move(song)).first;
    }
    const sp_song *song = it->second.get();
    int count = 0;
    const float *music = sp_samples(song, &count);
    r.rate = sp_rate(song);
    listen_span span;
    // When the asked start lies past the music, to_s holds the song's duration instead of a span's
    // end.
    if (!span_of(req.from_s, req.for_s, r.rate, count, span)) {
        r.problem = listen_problem::starts_past_end;
        r.from_s = req.from_s;
        r.to_s = sp_duration(song);
        return;
    }
    // Seconds from sample counts: a span starting at sample 88200 at 44100 Hz gives from_s 2.0.
    r.from_s = static_cast<double>(span.first) / r.rate;
    r.to_s = static_cast<double>(span.first + span.count) / r.rate;
    std::vector<tick> ticks = listening_ticks(u, r.offset, r.rate, count);
    // Only ticks inside the half-open span [first, first + count) are counted, and their accent
    // values are summed.
    for (const tick &t : ticks)
        if (t.sample >= span.first && t.sample < span.first + span.count) {
            ++r.ticks;
            r.accents += t.accent;
        }
    stereo_pcm pcm = mix_ticks(music, count, r.rate, ticks, levels_for(music, count), span);
    std::string bytes, why;
    if (!encode_listening(r.format, pcm, bytes, why)) {
        r.problem = listen_problem::encoder_failed;
        r.detail = why;
        return;
    }
    // Writing happens only after encoding succeeds, so a failed encoder leaves no file.
    if (!write_file(r.path, bytes, why)) {
        r.problem = listen_problem::cannot_write;
        r.detail = why;
    }
}

} // namespace

void write_listening(song_result &s, const listen_request &req, const std::string &base,
                     decoded_music *decoded)
{
    // With no base path, or a song that failed to load, nothing is written and no unit is marked
    // as asked.
    if (base.empty() || !s.error.empty())
        return;
    // Without a caller's map, decoded songs live in `own` and are freed when this call ends.
    decoded_music own;
    decoded_music &songs = decoded ? *decoded : own;
    for (unit_result &u : s.units)
        listen_unit(u, req, base, songs);
}
