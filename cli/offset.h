// Deciding a new #OFFSET and rewriting it in a simfile's bytes: only the
// number changes. Pure functions of their inputs; writing the file is
// apply.h's.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "result.h"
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

struct apply_options {
    bool dry_run = false; // decide and report, write nothing
    bool force = false;   // write even when the measurement is in doubt
    bool backup = true;   // keep the old file as a backup
};

// Decides for every measured timing of the song whether its #OFFSET is
// rewritten (or, in a dry run, would be): sets apply and apply_note of each
// unit. Returns true with the simfile's new bytes in `new_bytes` when there
// is something to write (never in a dry run); the units to be written are
// then the ones marked applied.
bool decide_offsets(song_result &s, const simfile &file, const thresholds &th,
                    const apply_options &opt, std::string &new_bytes);
