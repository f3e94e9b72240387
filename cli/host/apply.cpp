#include "apply.h"

#include <filesystem>
#include <string>

#include "files/files.h"
#include "text/number.h"
#include "text/paths.h"
#include "text/text.h"

namespace {

// An .ssc's .sm twin ("song.sm" beside "song.ssc", any case) is what older
// tools and games read. It is kept in step with the .ssc when its timing is
// the .ssc's song timing but for the #OFFSET (the same #BPMS, one timing):
// its #OFFSET then follows the .ssc's. A twin with other timing is its own.
struct twin_file {
    std::string path;          // "" when there is none
    std::string bytes;
    bool readable = false;
    bool in_step = false;      // kept in step with the .ssc (see above)
    size_t begin = 0, end = 0; // its #OFFSET number, when in_step
    double offset = 0;
};

twin_file find_twin(const chart_file &file, const timing_unit &song)
{
    namespace fs = std::filesystem;
    twin_file twin;
    fs::path ssc = fs_path(file.path);
    std::vector<std::string> names;
    if (twin_extension(file).empty() || !list_folder(utf8_of(ssc.parent_path()), names))
        return twin;
    int i = match_name(names, utf8_of(ssc.stem()) + twin_extension(file));
    if (i < 0)
        return twin;
    twin.path = utf8_of(ssc.parent_path() / fs_path(names[static_cast<size_t>(i)]));
    int err = 0;
    if (read_file(twin.path, twin.bytes, err) != read_status::ok)
        return twin;
    twin.readable = true;
    chart_file sm;
    read_chart(twin.path, twin.bytes, sm);
    const timing_unit *t = sm.units.size() == 1 ? &sm.units[0] : nullptr;
    twin.in_step = t && t->label.empty() && t->own_offset && t->error.empty() &&
                   same_entries(t->t.bpms, song.t.bpms) &&
                   sm.offsets[static_cast<size_t>(t->offset)].plain;
    if (twin.in_step) {
        twin.begin = sm.offsets[static_cast<size_t>(t->offset)].begin;
        twin.end = sm.offsets[static_cast<size_t>(t->offset)].end;
        twin.offset = t->t.offset;
    }
    return twin;
}

std::string file_name(const std::string &path) { return utf8_of(fs_path(path).filename()); }

// Writes `value` into the twin's #OFFSET, in the twin's own style. Returns
// false with the reason when it cannot.
bool write_twin(const twin_file &twin, double value, const apply_options &opt, std::string &backup,
                std::string &error)
{
    std::string text =
        format_offset_like(twin.bytes.substr(twin.begin, twin.end - twin.begin), value);
    return replace_file(twin.path, twin.bytes,
                        apply_edits(twin.bytes, {{twin.begin, twin.end, text}}), opt.backup, backup,
                        error, opt.force);
}

// The song timing of an .ssc whose #OFFSET was written (or would be): the
// twin follows. A twin that cannot be written makes this a refusal: the
// .ssc is written, the twin is not, and the next run says so.
void keep_twin_in_step(const chart_file &file, unit_result &u, offset_decision &d,
                       const apply_options &opt)
{
    twin_file twin = find_twin(file, u.unit);
    if (twin.path.empty())
        return;
    d.twin.path = twin.path;
    d.twin.name = file_name(twin.path);
    if (!twin.readable) {
        d.twin.state = twin_state::unreadable;
        return;
    }
    if (!twin.in_step) {
        d.twin.state = twin_state::differs;
        return;
    }
    bool was_in_step = twin.offset == u.unit.t.offset;
    if (opt.dry_run) {
        d.twin.state = was_in_step ? twin_state::would_follow : twin_state::would_return;
        return;
    }
    double value = 0;
    read_number(d.new_offset, value); // written by format_offset_like: always a number
    if (!write_twin(twin, value, opt, d.twin.backup, d.twin.error)) {
        d.state = apply_state::refused;
        d.why = refusal::twin_not_written;
        return;
    }
    d.twin.state = was_in_step ? twin_state::followed : twin_state::returned;
}

// The song timing of an .ssc left as it is (in sync): a twin that went out
// of step with it (a write that failed or was stopped half way) is brought
// back in step.
void bring_twin_back(const chart_file &file, unit_result &u, offset_decision &d,
                     const apply_options &opt)
{
    twin_file twin = find_twin(file, u.unit);
    if (twin.path.empty() || !twin.in_step || twin.offset == u.unit.t.offset)
        return;
    u.twin_note.clear(); // what --apply does about it is said instead
    d.twin.path = twin.path;
    d.twin.name = file_name(twin.path);
    if (opt.dry_run) {
        d.twin.state = twin_state::would_return;
        return;
    }
    if (!write_twin(twin, u.unit.t.offset, opt, d.twin.backup, d.twin.error)) {
        d.state = apply_state::refused;
        d.why = refusal::twin_not_returned;
        return;
    }
    d.twin.state = twin_state::returned;
}

// The song's own timing of a chart format that keeps a twin.
bool song_timing_with_twin(const chart_file &file, const unit_result &u)
{
    return !twin_extension(file).empty() && u.unit.label.empty() && u.unit.own_offset &&
           u.unit.error.empty();
}

} // namespace

void check_twin(song_result &s, const chart_file &file)
{
    for (unit_result &u : s.units) {
        if (!song_timing_with_twin(file, u))
            continue;
        twin_file twin = find_twin(file, u.unit);
        if (twin.in_step && twin.offset != u.unit.t.offset)
            u.twin_note = twin.path + ", the .sm beside this .ssc, is out of step with it: its #OFFSET is " +
                          twin.bytes.substr(twin.begin, twin.end - twin.begin) + ", the .ssc's " +
                          u.unit.offset_text + "; --apply brings it back in step.";
    }
}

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
        bool song_timing = song_timing_with_twin(file, u);
        if (song_timing && !opt.dry_run) {
            // Left by runs that were stopped, as the simfile's are.
            twin_file twin = find_twin(file, u.unit);
            if (!twin.path.empty())
                remove_stale_temporaries(twin.path);
        }
        if (song_timing && d.state == apply_state::unchanged)
            bring_twin_back(file, u, d, opt);
        if (d.state == apply_state::applied && !written) {
            d.state = apply_state::refused;
            d.why = refusal::cannot_write;
            d.file = file.path;
            d.write_error = error;
        } else if (d.state == apply_state::applied || d.state == apply_state::would_apply) {
            if (d.state == apply_state::applied)
                d.backup = backup;
            // The song's own #OFFSET changed: the .sm twin follows when it can.
            if (song_timing) {
                u.twin_note.clear();
                keep_twin_in_step(file, u, d, opt);
            }
        }
        u.decision = d;
    }
}

void apply_song_together(song_result &s, const chart_file &file, const std::vector<chart_file> &others,
                         const thresholds &th, const apply_options &opt)
{
    std::vector<const chart_file *> files{&file};
    for (const chart_file &f : others)
        files.push_back(&f);
    std::vector<song_decision> decided;
    for (const chart_file *f : files)
        decided.push_back(decide_offsets(s, *f, th, opt));
    // One timing, one measurement: the files are decided alike, and a file
    // refused where the first is not (its offset written otherwise) stops
    // them all.
    song_decision &first = decided[0];
    for (size_t k = 1; k < decided.size(); ++k)
        for (size_t i = 0; i < first.units.size() && i < decided[k].units.size(); ++i)
            if (decided[k].units[i].state == apply_state::refused &&
                first.units[i].state != apply_state::refused)
                first.units[i] = decided[k].units[i];
    bool refused = false;
    for (const offset_decision &d : first.units)
        refused = refused || d.state == apply_state::refused;
    std::vector<std::string> backups(files.size());
    std::vector<std::string> written_bytes(files.size());
    std::string error, failed;
    size_t written = 0;
    bool write = !opt.dry_run && !refused && !first.edits.empty();
    for (; write && written < files.size(); ++written) {
        const chart_file &f = *files[written];
        written_bytes[written] = apply_edits(f.bytes, decided[written].edits);
        if (!replace_file(f.path, f.bytes, written_bytes[written], opt.backup, backups[written], error,
                          opt.force)) {
            failed = f.path;
            break;
        }
    }
    if (!failed.empty()) {
        // All or none: those written already get their bytes back, and
        // their backups (the same bytes) go.
        for (size_t k = 0; k < written; ++k) {
            std::string none, why;
            std::error_code ec;
            if (replace_file(files[k]->path, written_bytes[k], files[k]->bytes, false, none, why, true)) {
                if (!backups[k].empty())
                    std::filesystem::remove(fs_path(backups[k]), ec);
            } else
                error += "; " + files[k]->path + " was written and cannot be put back (" + why +
                         ")" +
                         (backups[k].empty() ? std::string(": it keeps the new offset")
                                             : ": its backup " + backups[k] + " holds it as it was");
        }
    }
    for (size_t i = 0; i < s.units.size(); ++i) {
        offset_decision d = first.units[i];
        d.together = s.together;
        if (d.state == apply_state::applied && !failed.empty()) {
            d.state = apply_state::refused;
            d.why = refusal::cannot_write;
            d.file = failed;
            d.write_error = error;
        } else if (d.state == apply_state::applied) {
            d.backup = backups[0];
            d.together_backups.assign(backups.begin() + 1, backups.end());
        }
        s.units[i].decision = d;
    }
}
