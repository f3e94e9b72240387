// Deciding a new #OFFSET for each measured timing of a song: written,
// refused or left alone. Pure; writing the file is apply.h's.
#pragma once
#include <string>

#include "formats/chart.h"
#include "formats/offset_text.h"
#include "judging/result.h"

struct apply_options {
    bool dry_run = false; // decide and report, write nothing
    bool force = false;   // write even when the measurement is in doubt
    bool backup = true;   // keep the old file as a backup
    bool split_offsets = false; // .ssc: charts that read the song's #OFFSET get their own
};

// Decides for every measured timing of the song whether its #OFFSET is
// rewritten (or, in a dry run, would be): sets apply and apply_note of each
// unit. Returns true with the simfile's new bytes in `new_bytes` when there
// is something to write (never in a dry run); the units to be written are
// then the ones marked applied.
bool decide_offsets(song_result &s, const chart_file &file, const thresholds &th,
                    const apply_options &opt, std::string &new_bytes);
