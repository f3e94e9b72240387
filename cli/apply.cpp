/*
 * Rewrites a simfile once for a whole song, then records the write's outcome on every unit that
 * decide_offsets marked as applied.
 */
#include "apply.h"

#include "files.h"

void apply_song(song_result &s, const simfile &file, const thresholds &th,
                const apply_options &opt)
{
    std::string new_bytes;
    if (!decide_offsets(s, file, th, opt, new_bytes))
        return;
    std::string backup, error;
    bool written = replace_file(file.path, file.bytes, new_bytes, opt.backup, backup, error);
    for (unit_result &u : s.units) {
        if (u.apply != apply_state::applied)
            continue;
        // A failed write leaves the file untouched, so each applied unit becomes refused with the
        // same reason.
        if (written) {
            u.backup = backup;
        } else {
            u.apply = apply_state::refused;
            u.apply_note = "cannot write " + file.path + ": " + error;
        }
    }
}
