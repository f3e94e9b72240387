#include "tempo/probe_tempo.h"

#include <filesystem>
#include <memory>

#include "files/files.h"
#include "measure.h"
#include "song_ptr.h"
#include "stems.h"
#include "music/song_tags.h"
#include "reports/tempo_report.h"
#include "tempo/find_tempo.h"
#include "tempo/find_tempo_changes.h"
#include "tempo/new_chart.h"
#include "text/paths.h"
#include "text/text.h"

namespace {

// The music in `bytes` decoded; null with the library's reason when it
// cannot be.
song_ptr decoded(const std::string &bytes, std::string &error)
{
    song_ptr song(sp_decode(bytes.data(), static_cast<int>(bytes.size())));
    if (!song || sp_error(song.get())) {
        error = song ? sp_error(song.get()) : "out of memory";
        return nullptr;
    }
    return song;
}

// The tempo of a decoded song: one tempo, or the map of its steps.
tempo_result tempo_of(sp_song *song, const probe_options &opt)
{
    const song_bands bands = bands_of(song);
    tempo_result t = find_tempo(song, bands, opt.th.max_spread_ms);
    find_tempo_changes(song, t, bands.body, opt.th.max_spread_ms);
    return t;
}

// The music's path as the new simfile names it: relative to its folder,
// with '/' between folders as the games write it.
std::string music_from(const std::string &chart, const std::string &music)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = fs::absolute(fs_path(chart), ec).parent_path().lexically_normal();
    fs::path file = fs::absolute(fs_path(music), ec).lexically_normal();
    fs::path rel = file.lexically_relative(dir);
    if (rel.empty())
        rel = file;
    return rel.generic_u8string();
}

new_chart_result write_new_chart(const std::string &chart, const std::string &music,
                                 const std::string &bytes, const tempo_result &t)
{
    new_chart_result r;
    r.path = chart;
    if (!tempo_known(t)) {
        r.error = "the music has no steady tempo to start a chart with";
        return r;
    }
    song_tags tags = read_song_tags(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    if (tags.title.empty())
        tags.title = utf8_of(fs_path(music).stem());
    std::string ext = lower_extension(chart);
    std::string text = new_simfile_text(ext == ".ssc", music_from(chart, music), tags,
                                        tempo_offset_text(t), tempo_bpms_text(t));
    r.written = create_file(chart, text, r.error);
    return r;
}

} // namespace

song_result probe_tempo(const std::string &path, const probe_options &opt,
                        const std::string &new_chart)
{
    song_result s;
    s.path = path;
    s.simfile = false;
    s.tempo_asked = true;
    music_in_hand music;
    music.path = path;
    if (!read_music(path, music.bytes, s.error))
        return s;
    song_ptr song = decoded(music.bytes, s.error);
    if (!song)
        return s;
    s.tempo = tempo_of(song.get(), opt);
    if (!new_chart.empty())
        s.new_chart = write_new_chart(new_chart, path, music.bytes, s.tempo);
    if (!s.tempo.found)
        return s;
    // The measurement, the map and the listening file on the grid found,
    // as for a music file given with that BPM and offset: the numbers as a
    // chart started from them holds them, so that what is measured is that
    // chart. The samples the tempo was found from are the ones measured.
    music.song = song.get();
    song_result on_grid = probe_music(path, tempo_timing(s.tempo), opt, &music);
    on_grid.tempo_asked = true;
    on_grid.tempo = s.tempo;
    on_grid.new_chart = s.new_chart;
    if (opt.keep)
        (*opt.keep)[path] = std::move(song);
    return on_grid;
}

void find_chart_tempo(song_result &s, const probe_options &opt)
{
    if (!s.error.empty() || s.units.empty() || s.units[0].unit.music.empty())
        return;
    // The tempo of the music file itself: a song of stems is measured as
    // their mix, which is not kept under its file's name.
    const timing_unit &u = s.units[0].unit;
    const bool own_file = u.stems.empty();
    if (own_file && opt.keep) {
        auto held = opt.keep->find(music_id(u));
        if (held != opt.keep->end()) {
            s.tempo = tempo_of(held->second.get(), opt);
            s.tempo_asked = true;
            return;
        }
    }
    // Music that cannot be read or decoded: the measurement has said why.
    std::string bytes, error;
    if (!read_music(u.music, bytes, error))
        return;
    song_ptr song = decoded(bytes, error);
    if (!song)
        return;
    s.tempo = tempo_of(song.get(), opt);
    s.tempo_asked = true;
    if (own_file && opt.keep)
        (*opt.keep)[music_id(u)] = std::move(song);
}
