// Judging a measurement: how far to trust it, whether it asks for a change,
// and the new #OFFSET written in the file's own style. Comes after
// measuring, before reporting and applying.
#pragma once
#include "judging/doubt.h"
#include "judging/result.h"

// Why the judged choices of a measurement should not be written without
// --force (kind none when they may).
doubt_about_result doubt_about(const unit_result &u, const thresholds &th);

// Whether a measured unit needs a change larger than the tolerance.
bool needs_change(const unit_result &u, const thresholds &th);

// Judges every measured timing of the song: each choice's offset and shift
// turned to the timing's target, the text the offset would be written as,
// and the doubt about the strongest.
void judge_song(song_result &s, const thresholds &th);
