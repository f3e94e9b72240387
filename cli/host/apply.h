// Writing the decided #OFFSET into the chart file on disk.
#pragma once
#include "judging/judge.h"
#include "judging/decide.h"
#include "judging/result.h"
#include "formats/chart.h"

// Decides for every measured timing of the song whether its #OFFSET is
// rewritten (or, in a dry run, would be), and rewrites the chart file once with
// all of them. Sets apply, apply_note and backup of each unit.
void apply_song(song_result &s, const chart_file &file, const thresholds &th,
                const apply_options &opt);
