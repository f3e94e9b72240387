#include "judging/decide.h"

#include <algorithm>
#include <cmath>

#include "judging/judge.h"

namespace {

// The timings that read one offset of the file: the song's is read by its
// charts and by split-timing charts without one of their own.
struct offset_readers {
    size_t offset = 0;              // index in the chart file's offsets
    std::vector<size_t> measured;   // indices into the song's units
    std::vector<size_t> unmeasured; // could not be measured but read it all the same:
                                    // writing it moves them without anyone knowing
                                    // what they want
};

// One offset being decided: the song, its file, the offset's value now.
struct offset_at_stake {
    const song_result &song;
    const chart_file &file;
    const thresholds &th;
    const apply_options &opt;
    const offset_readers &readers;
    size_t begin = 0, end = 0; // the number's bytes
    std::string current;       // ... as written
    song_decision &out;

    const unit_result &unit(size_t i) const { return song.units[i]; }
    offset_decision &decision(size_t i) const { return out.units[i]; }
    const choice_result &best(size_t i) const { return unit(i).judgement.choices[0]; }
    // Reads this offset as its own, not as the song's.
    bool owns(size_t i) const { return unit(i).unit.own_offset; }
    // Asks for a change; a value written the same as now changes nothing.
    bool wants_change(size_t i) const
    {
        return needs_change(unit(i), th) && best(i).offset_text != current;
    }
    bool trusted(size_t i) const
    {
        return unit(i).judgement.doubt.kind == doubt_kind::none || opt.force;
    }
    // What the timing wants written: its best choice, or the value now.
    std::string wanted_text(size_t i) const
    {
        return wants_change(i) ? best(i).offset_text : current;
    }
};

void write(offset_decision &d, const apply_options &opt, const std::string &current,
           const std::string &text, offset_place place)
{
    d.state = opt.dry_run ? apply_state::would_apply : apply_state::applied;
    d.current = current;
    d.new_offset = text;
    d.place = place;
}

void refuse(offset_decision &d, refusal why)
{
    d.state = apply_state::refused;
    d.why = why;
}

void refuse_uncertain(offset_decision &d, const unit_result &u)
{
    refuse(d, refusal::uncertain);
    d.doubt = u.judgement.doubt;
}

// Who reads which #OFFSET. Timings with none to read are decided here: left
// alone when in sync, refused when they want a change.
std::vector<offset_readers> find_readers(const song_result &s, const chart_file &file,
                                         const thresholds &th, song_decision &out)
{
    std::vector<offset_readers> groups;
    auto group_of = [&](size_t offset) -> offset_readers & {
        for (offset_readers &g : groups)
            if (g.offset == offset)
                return g;
        groups.push_back({offset, {}, {}});
        return groups.back();
    };
    for (size_t i = 0; i < s.units.size(); ++i) {
        const unit_result &u = s.units[i];
        int offset = u.unit.offset;
        if (!u.measurement.measured) {
            if (offset >= 0) // its error is reported already
                group_of(static_cast<size_t>(offset)).unmeasured.push_back(i);
            continue;
        }
        if (offset < 0 || static_cast<size_t>(offset) >= file.offsets.size()) {
            if (needs_change(u, th))
                refuse(out.units[i], refusal::no_offset_tag);
            else
                out.units[i].state = apply_state::unchanged;
            continue;
        }
        group_of(static_cast<size_t>(offset)).measured.push_back(i);
    }
    // Unmeasured timings count only beside measured ones reading the same offset.
    std::vector<offset_readers> kept;
    for (offset_readers &g : groups)
        if (!g.measured.empty())
            kept.push_back(g);
    return kept;
}

// An offset of the chart's own inserted where its file allows one.
byte_edit own_offset_edit(const chart_file &file, size_t at, const std::string &value)
{
    return {at, at, own_offset_text(file, value)};
}

// Split offsets: the song keeps its #OFFSET for its own charts; every chart
// that read it gets one of its own, at the value it wants or, when the
// song's changes, at the old one so that it stays put.
void decide_split(const offset_at_stake &stake)
{
    bool song_moves = false;
    for (size_t i : stake.readers.measured) {
        if (!stake.owns(i) || !stake.wants_change(i))
            continue;
        if (!stake.trusted(i)) {
            refuse_uncertain(stake.decision(i), stake.unit(i));
            continue;
        }
        song_moves = true;
        stake.out.edits.push_back({stake.begin, stake.end, stake.best(i).offset_text});
        write(stake.decision(i), stake.opt, stake.current, stake.best(i).offset_text,
              offset_place::own);
    }
    for (size_t i : stake.readers.measured) {
        if (stake.owns(i))
            continue;
        bool move = stake.wants_change(i) && stake.trusted(i);
        if (stake.wants_change(i) && !move)
            refuse_uncertain(stake.decision(i), stake.unit(i));
        if (!move && !song_moves)
            continue;
        size_t at = stake.unit(i).unit.own_offset_at;
        if (at == std::string::npos) {
            refuse(stake.decision(i), refusal::no_place_for_own);
            continue;
        }
        const std::string &value = move ? stake.best(i).offset_text : stake.current;
        stake.out.edits.push_back(own_offset_edit(stake.file, at, value));
        if (move)
            write(stake.decision(i), stake.opt, stake.current, value, offset_place::split_own);
    }
    // Those that could not be measured stay where they were.
    for (size_t i : stake.readers.unmeasured) {
        if (!song_moves || stake.owns(i))
            continue;
        size_t at = stake.unit(i).unit.own_offset_at;
        if (at != std::string::npos)
            stake.out.edits.push_back(own_offset_edit(stake.file, at, stake.current));
    }
}

// One value for all that read the #OFFSET: they must agree on it and be
// trusted, or writing it would move one of them wrongly.
void decide_shared(const offset_at_stake &stake, size_t asked)
{
    const choice_result &want = stake.best(asked);
    std::vector<wanted_offset> disagree;
    const unit_result *doubtful = nullptr;
    for (size_t i : stake.readers.measured) {
        if (std::fabs(stake.best(i).offset - want.offset) * 1000 > stake.th.tolerance_ms)
            disagree.push_back({stake.unit(i).unit.label, stake.wanted_text(i)});
        if (!stake.trusted(i) && !doubtful)
            doubtful = &stake.unit(i);
    }
    if (!disagree.empty()) {
        disagree.insert(disagree.begin(), {stake.unit(asked).unit.label, want.offset_text});
        for (size_t i : stake.readers.measured)
            if (stake.wants_change(i)) {
                refuse(stake.decision(i), refusal::charts_disagree);
                stake.decision(i).current = stake.current;
                stake.decision(i).wanted = disagree;
            }
        return;
    }
    const unit_result *unmeasured = stake.readers.unmeasured.empty() || stake.opt.force
                                        ? nullptr
                                        : &stake.unit(stake.readers.unmeasured.front());
    if (doubtful || unmeasured) {
        for (size_t i : stake.readers.measured) {
            if (!stake.wants_change(i))
                continue;
            offset_decision &d = stake.decision(i);
            if (!stake.trusted(i)) {
                refuse_uncertain(d, stake.unit(i));
            } else if (doubtful) {
                refuse(d, refusal::reader_uncertain);
                d.reader = doubtful->unit.label;
                d.doubt = doubtful->judgement.doubt;
            } else {
                refuse(d, refusal::reader_unmeasured);
                d.reader = unmeasured->unit.label;
            }
        }
        return;
    }
    for (const byte_edit &edit : offset_edits(stake.file, stake.readers.offset, want.offset_text))
        stake.out.edits.push_back(edit);
    for (size_t i : stake.readers.measured)
        write(stake.decision(i), stake.opt, stake.current, want.offset_text,
              stake.owns(i) ? offset_place::own : offset_place::song);
}

void decide_offset(const song_result &s, const chart_file &file, const thresholds &th,
                   const apply_options &opt, const offset_readers &readers, song_decision &out)
{
    const offset_number &number = file.offsets[readers.offset];
    bool plain = number.plain;
    // A number the file leaves out reads as its default.
    std::string current = !plain                       ? ""
                          : number.begin == number.end ? number.written
                                                       : file.bytes.substr(number.begin, number.end - number.begin);
    offset_at_stake stake{s, file, th, opt, readers, number.begin, number.end, current, out};
    for (size_t i : readers.measured)
        stake.decision(i).state = apply_state::unchanged;
    // Beats that may sit on the off-beats are refused even where the shift
    // is in sync, which is where such a chart looks right; there --force has
    // nothing to write.
    for (size_t i : readers.measured)
        if (stake.unit(i).judgement.doubt.kind == doubt_kind::off_beats && !opt.force &&
            !stake.wants_change(i)) {
            refuse(stake.decision(i), refusal::off_beats);
            stake.decision(i).doubt = stake.unit(i).judgement.doubt;
        }
    // The first that asks for a change: its value is the one to write.
    auto asked = std::find_if(readers.measured.begin(), readers.measured.end(),
                              [&](size_t i) { return stake.wants_change(i); });
    if (asked == readers.measured.end())
        return; // all in sync
    if (!plain) {
        for (size_t i : readers.measured)
            if (stake.wants_change(i)) {
                refuse(stake.decision(i), refusal::not_plain_number);
                stake.decision(i).value_written = number.written;
            }
        return;
    }
    if (opt.split_offsets && file.charts_own_offsets &&
        readers.measured.size() + readers.unmeasured.size() > 1)
        decide_split(stake);
    else
        decide_shared(stake, *asked);
}

} // namespace

song_decision decide_offsets(const song_result &s, const chart_file &file, const thresholds &th,
                             const apply_options &opt)
{
    song_decision out;
    out.units.resize(s.units.size());
    for (size_t i = 0; i < s.units.size(); ++i)
        out.units[i].format = s.units[i].unit.format; // for the words of its fix
    for (const offset_readers &readers : find_readers(s, file, th, out))
        decide_offset(s, file, th, opt, readers, out);
    return out;
}
