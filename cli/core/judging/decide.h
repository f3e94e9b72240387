// Deciding a new #OFFSET for each measured timing of a song: written,
// refused or left alone. Pure; writing the file is apply.h's.
#pragma once
#include <string>
#include <vector>

#include "formats/chart.h"
#include "formats/offset_text.h"
#include "judging/decision.h"
#include "judging/result.h"

struct apply_options {
    bool dry_run = false; // decide and report, write nothing
    bool force = false;   // write even when the measurement is in doubt
    bool backup = true;   // keep the old file as a backup
    bool split_offsets = false; // .ssc: charts that read the song's #OFFSET get their own
};

struct song_decision {
    std::vector<offset_decision> units; // one for each timing of the song, in its order
    std::vector<byte_edit> edits;       // what writing them changes in the chart file's bytes
};

// Decides for every measured timing of the song whether its #OFFSET is
// rewritten (in a dry run: would be), and the edits of the chart file's bytes
// that do it. A timing that was not measured gets state none: its error
// says why.
song_decision decide_offsets(const song_result &s, const chart_file &file, const thresholds &th,
                             const apply_options &opt);
