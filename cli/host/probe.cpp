/*
 * Runs one input through reading, measuring and judging, then either rewrites a simfile's offsets
 * or records what a rewrite would decide. The long measure_simfile loads the chart and any other
 * difficulty files of the song, checks that each still shares the chart's timing, and folds each
 * into the chart's first timing unit. It then calls measure_song, judge_song and finish_maps in
 * that order. probe_simfile builds on it to apply or preview, and probe_music builds a single unit
 * from a bare tempo map with no chart file behind it.
 */
#include "probe.h"

#include <limits>

#include "apply.h"
#include "judging/judge.h"
#include "load.h"
#include "maps.h"
#include "pack_ini.h"
#include "text/text.h"

namespace {

// Taken by value, so the caller's options are left as they were and only the copy is marked as a
// dry run.
apply_options dry_run_of(apply_options how)
{
    how.dry_run = true;
    return how;
}

} // namespace

song_result measure_simfile(const std::string &path, const probe_options &opt,
                            chart_file &sf)
{
    // The short form passes no other difficulty files; `none` must be a named vector because the
    // long form appends what it reads to it.
    std::vector<chart_file> none;
    return measure_simfile(path, {}, opt, sf, none);
}

song_result measure_simfile(const std::string &path, const std::vector<std::string> &together,
                            const probe_options &opt, chart_file &sf,
                            std::vector<chart_file> &others)
{
    song_result s;
    s.path = path;
    // On a failed load the result carries only its path and the error, which every caller checks
    // before using anything else.
    if (!load_chart(path, sf, s.error))
        return s;
    s.title = sf.title;
    s.title_translit = sf.title_translit;
    // One target for every unit: the --bias flag when given, else the pack's Pack.ini.
    sync_target target = target_for(path, opt.bias);
    for (const timing_unit &t : sf.units) {
        unit_result u;
        u.unit = t;
        u.target = target;
        s.units.push_back(u);
    }
    for (const std::string &p : together) {
        // The entry is added before loading so that load_chart fills it in place, and it stays in
        // `others` even when loading fails.
        others.emplace_back();
        std::string why;
        if (!load_chart(p, others.back(), why)) {
            s.error = p + ", a difficulty of this song: " + why;
            return s;
        }
        // Read again as it is now: one edited since the folder was scanned
        // is no longer known to share the timing that is written.
        if (!one_song_timing(sf, others.back())) {
            s.error = p + ", a difficulty of this song, changed while the folder was read: run "
                          "again";
            return s;
        }
        // Each companion joins through its own first unit into the chart's first unit only, so
        // s.units[0] exists only when the chart had at least one timing unit.
        join_difficulty(s.units[0].unit, others.back().units[0]);
        s.together.push_back(p);
    }
    // No music in hand is passed, so measure_song reads the music itself.
    measure_song(s, opt.th, opt.map, opt.cache, nullptr, opt.keep);
    judge_song(s, opt.th);
    finish_maps(s, opt.map);
    return s;
}

song_result probe_simfile(const std::string &path, const probe_options &opt,
                          const std::vector<std::string> &together)
{
    chart_file sf;
    std::vector<chart_file> others;
    song_result s = measure_simfile(path, together, opt, sf, others);
    // A failed read or measurement returns before check_twin or any apply, so no file is written.
    if (!s.error.empty())
        return s;
    check_twin(s, sf);
    if (!others.empty()) {
        // With companions, apply_song_together runs even without --apply, as a dry run; its
        // decisions are then moved into `preview` and `decision` is reset, so the report shows
        // what --apply would do while nothing counts as decided.
        apply_song_together(s, sf, others, opt.th, opt.apply ? opt.how : dry_run_of(opt.how));
        if (!opt.apply)
            for (unit_result &u : s.units) {
                u.preview = u.decision;
                u.decision = offset_decision();
            }
    } else if (opt.apply) {
        apply_song(s, sf, opt.th, opt.how);
    } else {
        // What --apply would decide, for the report page: the same decision,
        // as a dry run.
        song_decision preview = decide_offsets(s, sf, opt.th, dry_run_of(opt.how));
        // The preview's units are indexed in step with s.units.
        for (size_t i = 0; i < s.units.size(); ++i)
            s.units[i].preview = preview.units[i];
    }
    return s;
}

song_result probe_music(const std::string &path, double bpm, double offset,
                        const probe_options &opt)
{
    // A constant tempo is a single BPM entry from beat 0; for example, bpm 120 with offset -0.05
    // gives offset -0.05 and bpms {0, 120}.
    timing t;
    t.offset = offset;
    t.bpms.push_back({0, bpm});
    return probe_music(path, t, opt);
}

song_result probe_music(const std::string &path, const timing &t, const probe_options &opt,
                        music_in_hand *in_hand)
{
    song_result s;
    s.path = path;
    // Marks that there is no chart file behind this result to rewrite.
    s.simfile = false;
    unit_result u;
    u.unit.music = path;
    u.unit.t = t;
    // With no chart end, beats run through the whole music.
    u.unit.last_beat = std::numeric_limits<double>::infinity();
    // "%g" keeps the offset short, so -0.05 is written as "-0.05".
    u.unit.offset_text = format_number("%g", t.offset);
    u.target = opt.bias;
    s.units.push_back(u);
    measure_song(s, opt.th, opt.map, opt.cache, in_hand, opt.keep);
    judge_song(s, opt.th);
    finish_maps(s, opt.map);
    return s;
}
