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
// #OFFSET and #BPMS), it gets the same new #OFFSET; otherwise it is left,
// and the note says so. Returns what to add to the note, "" when there is
// no twin.
std::string keep_twin_in_step(const chart_file &file, const unit_result &song,
                              const apply_options &opt)
{
    namespace fs = std::filesystem;
    fs::path ssc = fs_path(file.path);
    std::vector<std::string> names;
    if (!list_folder(utf8_of(ssc.parent_path()), names))
        return "";
    int i = match_name(names, utf8_of(ssc.stem()) + twin_extension(file));
    if (i < 0)
        return "";
    std::string path = utf8_of(ssc.parent_path() / fs_path(names[static_cast<size_t>(i)]));
    std::string bytes;
    int err = 0;
    if (read_file(path, bytes, err) != read_status::ok)
        return "; " + path + " left as it was: it cannot be read";
    chart_file twin;
    read_chart(path, bytes, twin);
    const timing_unit *t = twin.units.empty() ? nullptr : &twin.units[0];
    if (!t || !t->label.empty() || !t->own_offset ||
        t->t.offset != song.unit.t.offset || !same_entries(t->t.bpms, song.unit.t.bpms) ||
        !twin.offsets[static_cast<size_t>(t->offset)].plain)
        return "; " + path + " left stale: its #OFFSET or #BPMS differ from the .ssc's";
    size_t b = twin.offsets[static_cast<size_t>(t->offset)].begin;
    size_t e = twin.offsets[static_cast<size_t>(t->offset)].end;
    double value = 0;
    read_number(song.new_offset, value); // written by format_offset_like: always a number
    std::string text = format_offset_like(bytes.substr(b, e - b), value);
    if (opt.dry_run)
        return "; " + path + " would be kept in step";
    std::string backup, error;
    if (!replace_file(path, bytes, apply_edits(bytes, {{b, e, text}}), opt.backup, backup, error,
                      opt.force))
        return "; " + path + " left stale: " + error;
    return "; " + path + " kept in step" + (backup.empty() ? "" : " (backup " + backup + ")");
}

} // namespace

void apply_song(song_result &s, const chart_file &file, const thresholds &th,
                const apply_options &opt)
{
    std::string new_bytes;
    bool write = decide_offsets(s, file, th, opt, new_bytes);
    std::string backup, error;
    bool written = write && replace_file(file.path, file.bytes, new_bytes, opt.backup, backup,
                                         error, opt.force);
    for (unit_result &u : s.units) {
        if (u.apply != apply_state::applied && u.apply != apply_state::would_apply)
            continue;
        if (u.apply == apply_state::applied && !written) {
            u.apply = apply_state::refused;
            u.apply_note = "cannot write " + file.path + ": " + error;
            continue;
        }
        if (u.apply == apply_state::applied)
            u.backup = backup;
        // The song's own #OFFSET changed: the .sm twin follows when it can.
        if (!twin_extension(file).empty() && u.unit.label.empty() && u.unit.own_offset)
            u.apply_note += keep_twin_in_step(file, u, opt);
    }
}
