#include "judging/decide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "judging/judge.h"
#include "text/text.h"

namespace {

std::string unit_label(const unit_result &u)
{
    return u.unit.label.empty() ? "song timing" : u.unit.label;
}

// The measurement may be written: it asks for a change and is trusted.
bool trusted(const unit_result &u, const apply_options &opt)
{
    return u.doubt.empty() || opt.force;
}

void mark_written(unit_result &u, const apply_options &opt, const std::string &text,
                  const std::string &note)
{
    u.new_offset = text;
    u.apply = opt.dry_run ? apply_state::would_apply : apply_state::applied;
    u.apply_note = note;
}

void refuse(unit_result &u, const std::string &note)
{
    u.apply = apply_state::refused;
    u.apply_note = note;
}

std::string doubt_note(const unit_result &u) { return u.doubt + " (--force writes it anyway)"; }

} // namespace

bool decide_offsets(song_result &s, const chart_file &file, const thresholds &th,
                    const apply_options &opt, std::string &new_bytes)
{
    std::vector<byte_edit> edits;
    // Every #OFFSET tag with the measured timings that read it: the song's
    // is read by its charts and by split-timing charts without their own.
    std::vector<std::pair<size_t, std::vector<unit_result *>>> readers;
    // Timings that could not be measured but read a tag all the same:
    // writing that tag moves them without anyone knowing what they want.
    std::vector<std::pair<size_t, const unit_result *>> blind;
    for (unit_result &u : s.units) {
        int tag = u.unit.offset;
        if (!u.measured) {
            if (tag >= 0) // its error is reported already
                blind.push_back({static_cast<size_t>(tag), &u});
            continue;
        }
        if (tag < 0 || static_cast<size_t>(tag) >= file.offsets.size()) {
            if (needs_change(u, th))
                refuse(u, "there is no #OFFSET tag to change");
            else
                u.apply = apply_state::unchanged;
            continue;
        }
        auto at = std::find_if(readers.begin(), readers.end(),
                               [&](const auto &r) { return r.first == static_cast<size_t>(tag); });
        if (at == readers.end())
            readers.push_back({static_cast<size_t>(tag), {&u}});
        else
            at->second.push_back(&u);
    }

    for (auto &[tag, us] : readers) {
        const offset_number &number = file.offsets[tag];
        size_t b = number.begin, e = number.end;
        bool plain = number.plain;
        std::string current = plain ? file.bytes.substr(b, e - b) : "";
        // A value written the same as now changes nothing: it is in sync.
        auto wants = [&](const unit_result *u) {
            return needs_change(*u, th) && u->choices[0].offset_text != current;
        };
        for (unit_result *u : us)
            u->apply = apply_state::unchanged;
        // Beats that may sit on the off-beats are refused even where the
        // shift is in sync, which is where such a chart looks right; there
        // --force has nothing to write.
        for (unit_result *u : us)
            if (u->off_beat.stronger && !opt.force && !wants(u))
                refuse(*u, u->doubt);
        auto lead = std::find_if(us.begin(), us.end(), wants);
        if (lead == us.end())
            continue;
        if (!plain) {
            for (unit_result *u : us)
                if (wants(u))
                    refuse(*u, "the #OFFSET value \"" + number.written +
                                   "\" is not one plain number");
            continue;
        }
        auto change_note = [&](const unit_result &u) {
            return fix_done_words(u.unit, current, u.choices[0].offset_text);
        };
        std::vector<const unit_result *> unmeasured;
        for (const auto &[t, u] : blind)
            if (t == tag)
                unmeasured.push_back(u);

        if (opt.split_offsets && file.charts_own_offsets && us.size() + unmeasured.size() > 1) {
            // The song keeps its #OFFSET for its own charts; every chart
            // that read it gets one of its own, at the value it wants or,
            // when the song's changes, at the old one so that it stays put.
            bool song_moves = false;
            for (unit_result *u : us)
                if (u->unit.own_offset && wants(u)) {
                    if (!trusted(*u, opt)) {
                        refuse(*u, doubt_note(*u));
                        continue;
                    }
                    song_moves = true;
                    edits.push_back({b, e, u->choices[0].offset_text});
                    mark_written(*u, opt, u->choices[0].offset_text, change_note(*u));
                }
            for (unit_result *u : us) {
                if (u->unit.own_offset)
                    continue;
                bool move = wants(u) && trusted(*u, opt);
                if (wants(u) && !move)
                    refuse(*u, doubt_note(*u));
                if (!move && !song_moves)
                    continue;
                size_t at = u->unit.own_offset_at;
                if (at == std::string::npos) {
                    refuse(*u, "its #NOTEDATA tag has no ';' to put an #OFFSET of its own after");
                    continue;
                }
                edits.push_back({at, at, own_offset_text(file, move ? u->choices[0].offset_text
                                                                   : current)});
                if (move)
                    mark_written(*u, opt, u->choices[0].offset_text,
                                 change_note(*u) + " (an #OFFSET of its own)");
            }
            // Those that could not be measured stay where they were.
            for (const unit_result *u : unmeasured) {
                size_t at = song_moves && !u->unit.own_offset ? u->unit.own_offset_at
                                                                  : std::string::npos;
                if (at != std::string::npos)
                    edits.push_back({at, at, own_offset_text(file, current)});
            }
            continue;
        }

        // One value for all that read it: they must agree on it and be
        // trusted, or writing it would move one of them wrongly.
        const unit_result &want = **lead;
        std::string disagree, doubtful;
        for (const unit_result *u : us) {
            if (std::fabs(u->choices[0].offset - want.choices[0].offset) * 1000 > th.tolerance_ms)
                disagree += (disagree.empty() ? "" : ", ") + unit_label(*u) + " wants " +
                            (wants(u) ? u->choices[0].offset_text : current);
            if (!trusted(*u, opt) && doubtful.empty())
                doubtful = unit_label(*u) + ", whose result is uncertain: " + u->doubt;
        }
        if (!unmeasured.empty() && !opt.force && doubtful.empty())
            doubtful = unit_label(*unmeasured.front()) + ", which could not be measured";
        if (!disagree.empty()) {
            disagree = unit_label(want) + " wants " + want.choices[0].offset_text + ", " + disagree;
            for (unit_result *u : us)
                if (wants(u))
                    refuse(*u, "the song's #OFFSET " + current +
                                   " is read by charts that want different values (" + disagree +
                                   "); --split-offsets gives each chart an #OFFSET of its own");
            continue;
        }
        if (!doubtful.empty()) {
            for (unit_result *u : us)
                if (wants(u))
                    refuse(*u, trusted(*u, opt) ? "the song's #OFFSET is also read by " +
                                                      doubtful + " (--force writes it anyway)"
                                                : doubt_note(*u));
            continue;
        }
        const std::string &text = want.choices[0].offset_text;
        for (const byte_edit &edit : offset_edits(file, tag, text))
            edits.push_back(edit);
        for (unit_result *u : us) {
            std::string note = fix_done_words(u->unit, current, text);
            if (!u->unit.own_offset)
                note += " (the song's, which this chart reads)";
            mark_written(*u, opt, text, note);
        }
    }
    if (edits.empty() || opt.dry_run)
        return false;
    new_bytes = apply_edits(file.bytes, edits);
    return true;
}
