#include "apply.h"

#include <filesystem>
#include <string>

#include "files/files.h"
#include "text/number.h"
#include "text/paths.h"
#include "text/text.h"

namespace {

bool same_entries(const std::vector<timing_entry> &a, const std::vector<timing_entry> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].beat != b[i].beat || a[i].value != b[i].value)
            return false;
    return true;
}

// An .ssc's .sm twin ("song.sm" beside "song.ssc", any case) is what older
// tools and games read. When its timing is the .ssc's as it was (the same
// #OFFSET and #BPMS), it gets the same new #OFFSET; otherwise it is left.
twin_outcome keep_twin_in_step(const chart_file &file, const unit_result &song,
                               const std::string &new_offset, const apply_options &opt)
{
    namespace fs = std::filesystem;
    twin_outcome out;
    fs::path ssc = fs_path(file.path);
    std::vector<std::string> names;
    if (!list_folder(utf8_of(ssc.parent_path()), names))
        return out;
    int i = match_name(names, utf8_of(ssc.stem()) + twin_extension(file));
    if (i < 0)
        return out;
    out.path = utf8_of(ssc.parent_path() / fs_path(names[static_cast<size_t>(i)]));
    std::string bytes;
    int err = 0;
    if (read_file(out.path, bytes, err) != read_status::ok) {
        out.state = twin_state::unreadable;
        return out;
    }
    chart_file twin;
    read_chart(out.path, bytes, twin);
    const timing_unit *t = twin.units.empty() ? nullptr : &twin.units[0];
    if (!t || !t->label.empty() || !t->own_offset ||
        t->t.offset != song.unit.t.offset || !same_entries(t->t.bpms, song.unit.t.bpms) ||
        !twin.offsets[static_cast<size_t>(t->offset)].plain) {
        out.state = twin_state::differs;
        return out;
    }
    size_t begin = twin.offsets[static_cast<size_t>(t->offset)].begin;
    size_t end = twin.offsets[static_cast<size_t>(t->offset)].end;
    double value = 0;
    read_number(new_offset, value); // written by format_offset_like: always a number
    std::string text = format_offset_like(bytes.substr(begin, end - begin), value);
    if (opt.dry_run) {
        out.state = twin_state::would_follow;
        return out;
    }
    if (!replace_file(out.path, bytes, apply_edits(bytes, {{begin, end, text}}), opt.backup, out.backup,
                      out.error, opt.force)) {
        out.state = twin_state::write_failed;
        return out;
    }
    out.state = twin_state::followed;
    return out;
}

} // namespace

void apply_song(song_result &s, const chart_file &file, const thresholds &th,
                const apply_options &opt)
{
    song_decision decided = decide_offsets(s, file, th, opt);
    bool write = !opt.dry_run && !decided.edits.empty();
    std::string backup, error;
    bool written = write && replace_file(file.path, file.bytes, apply_edits(file.bytes, decided.edits),
                                         opt.backup, backup, error, opt.force);
    for (size_t i = 0; i < s.units.size(); ++i) {
        unit_result &u = s.units[i];
        offset_decision &d = decided.units[i];
        if (d.state == apply_state::applied && !written) {
            d.state = apply_state::refused;
            d.why = refusal::cannot_write;
            d.file = file.path;
            d.write_error = error;
        } else if (d.state == apply_state::applied || d.state == apply_state::would_apply) {
            if (d.state == apply_state::applied)
                d.backup = backup;
            // The song's own #OFFSET changed: the .sm twin follows when it can.
            if (!twin_extension(file).empty() && u.unit.label.empty() && u.unit.own_offset)
                d.twin = keep_twin_in_step(file, u, d.new_offset, opt);
        }
        u.decision = d;
    }
}
