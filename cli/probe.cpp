/*
 * Builds the result that measurement fills for one input. For a simfile there is one unit per
 * timing unit the loader found, each copying that unit's timing, charts, offset text and music,
 * and all sharing the target chosen for the path. A bare music file gets a single unit with one
 * tempo from beat 0. Both paths then call measure_song with the shared wav_lock. Only the simfile
 * path can apply a change, and only when opt.apply is set.
 */
#include "probe.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "pack_ini.h"
#include "simfile.h"

song_result probe_simfile(const std::string &path, const probe_options &opt, std::mutex &wav_lock)
{
    song_result s;
    s.path = path;
    simfile sf;
    // On a load failure the result holds only the path and the error, with no units.
    if (!load_simfile(path, sf, s.error))
        return s;
    s.title = sf.title;
    sync_target target = target_for(path, opt.bias);
    for (const timing_unit &t : sf.units) {
        unit_result u;
        u.label = t.label;
        u.charts = t.charts;
        u.t = t.t;
        u.last_beat = t.last_beat;
        // current_offset keeps the offset as loaded, apart from the copy inside u.t.
        u.current_offset = t.t.offset;
        u.offset_text = t.offset_text;
        u.offset_tag = t.offset_tag;
        u.music = t.music;
        u.error = t.error;
        u.target = target;
        s.units.push_back(u);
    }
    measure_song(s, opt.th, opt.map, wav_lock);
    if (opt.apply)
        apply_song(s, sf, opt.th, opt.how);
    return s;
}

song_result probe_music(const std::string &path, double bpm, double offset,
                        const probe_options &opt, std::mutex &wav_lock)
{
    song_result s;
    s.path = path;
    s.simfile = false;
    unit_result u;
    u.music = path;
    u.t.offset = offset;
    u.t.bpms.push_back({0, bpm});
    // Infinity stands for "no last beat", since a bare music file has no chart to give one.
    u.last_beat = std::numeric_limits<double>::infinity();
    u.current_offset = offset;
    char text[32];
    // %g gives the short form, e.g. -0.48 rather than -0.480000.
    std::snprintf(text, sizeof text, "%g", offset);
    u.offset_text = text;
    // Here the target is the bias itself, not target_for of the path.
    u.target = opt.bias;
    s.units.push_back(u);
    measure_song(s, opt.th, opt.map, wav_lock);
    return s;
}
