// What the evidence says, in a chart author's words: the MP3 timeline, a
// file that could not be decoded to its end, how the sections disagree, and
// why a song could not be measured. Pure functions on the facts gathered.
#pragma once
#include <string>

#include "diagnoses/drift.h"
#include "music/mp3_tag.h"

// Which timeline an MP3 was measured on, the delays its tag records, and
// where the attacks would sit on a gapless player (given the shift
// measured, ms). Several lines, without a final line end.
std::string mp3_timeline_text(const mp3_timeline &t, double shift_ms);

// The shift (ms) the same file shows on a gapless player, which starts it
// later by the delays; the shift itself when the file records none.
double gapless_shift_ms(const mp3_timeline &t, double shift_ms);

// Whether the decode stopped well before the length the file promises: more
// than half a second and more than one per cent short.
bool decoded_short(double decoded_s, double expected_s);

// "only 40.0 s of the 180.0 s this file holds could be decoded (22 %): ..."
std::string decoded_short_text(double decoded_s, double expected_s);

// Whether a chart's notes end well before its music (`notes_end_s`, 0: no
// notes): the music goes on for more than a quarter of its length after them.
bool notes_end_early(double notes_end_s, double duration_s);

// "The chart's notes end at 0:28 (beat 44), 4:20 before the music does ..."
std::string notes_end_text(double notes_end_s, double notes_end_beat, double duration_s);

// The diagnosis of one stretch of constant BPM as a sentence, "" when there
// is none. `only` is true when the chart has a single BPM.
std::string stretch_text(const segment_diagnosis &s, bool only);

// The first stretch of constant BPM whose sections show a pattern (a drift,
// a jump, a scatter), nullptr when none does: the one the short texts name.
const segment_diagnosis *first_pattern(const stretch_report &r);

// That pattern in a few words for a doubt, "the attacks drift by +5.1 ms
// per minute", or "" when there is none.
std::string pattern_words(const stretch_report &r);

// The same words for a pattern already picked out.
std::string pattern_words(const drift_diagnosis &d);

// That pattern as the sentence stretch_text gives it, "" when there is none.
std::string pattern_sentence(const stretch_report &r);
