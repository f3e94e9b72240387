// Writing the decided #OFFSET into the simfile on disk.
#pragma once
#include <vector>

#include "judging/judge.h"
#include "judging/decide.h"
#include "judging/result.h"
#include "formats/chart.h"

// Decides for every measured timing of the song whether its #OFFSET is
// rewritten (or, in a dry run, would be), and rewrites the chart file once with
// all of them. Sets each unit's decision, with its backup and what became
// of an .ssc's .sm twin.
void apply_song(song_result &s, const chart_file &file, const thresholds &th,
                const apply_options &opt);

// The same for a song whose difficulty files (`file` and `others`) share
// one timing and were measured as one: every file gets the same new
// offset, each with its own backup, or, when one of them cannot be written
// (or is refused), none of them does.
void apply_song_together(song_result &s, const chart_file &file, const std::vector<chart_file> &others,
                         const thresholds &th, const apply_options &opt);

// The .sm beside an .ssc whose timing is the .ssc's but for its #OFFSET,
// which differs: says so in the song timing's twin_note. Every run looks;
// --apply brings it back in step.
void check_twin(song_result &s, const chart_file &file);
