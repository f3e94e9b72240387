// Writing a new #OFFSET into a simfile: only the number changes.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "simfile.h"

// Where the number of an #OFFSET value sits in the file: the bytes
// [begin, end). Whitespace and comments around it are not part of it.
// Returns false when the value is not one plain number.
bool offset_number_span(const std::string &bytes, const msd_tag &tag, size_t &begin, size_t &end);

// `value` written the way `like` is: the same sign habit ("+"), a leading
// zero or not, and at least as many decimals (at least 3, and up to 4 more
// as the value needs for a tenth of a millisecond).
std::string format_offset_like(const std::string &like, double value);

struct byte_edit {
    size_t begin, end; // bytes replaced
    std::string text;  // replacement
};

// The bytes with the edits applied (edits must not overlap).
std::string apply_edits(const std::string &bytes, std::vector<byte_edit> edits);

// The backup name used for `path`: "path.bak", or "path.bak.N" when that is
// taken. Empty when 1 .. 99 are taken too.
std::string backup_name(const std::string &path);

// Replaces the file at `path`, whose bytes were `old_bytes` when read, by
// `new_bytes`: written to a temporary file beside it, then renamed over it.
// With `keep_backup` the old file stays as backup_name(path), reported in
// `backup`. Nothing changes when the file no longer holds `old_bytes`. On
// failure returns false with a reason; the file is then untouched.
bool replace_file(const std::string &path, const std::string &old_bytes,
                  const std::string &new_bytes, bool keep_backup, std::string &backup,
                  std::string &error);

struct song_result;
struct thresholds;

struct apply_options {
    bool dry_run = false; // decide and report, write nothing
    bool force = false;   // write even when the measurement is in doubt
    bool backup = true;   // keep the old file as a backup
};

// Decides for every measured timing of the song whether its #OFFSET is
// rewritten (or, in a dry run, would be), and rewrites the simfile once with
// all of them. Sets apply, apply_note and backup of each unit.
void apply_song(song_result &s, const simfile &file, const thresholds &th,
                const apply_options &opt);
