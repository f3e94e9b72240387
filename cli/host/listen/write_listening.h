// --listen at the edge: the music the measurement decoded (decoded here by
// the library where it was not: a cache answered for it; the same samples,
// on the same timeline), the ticks mixed in, encoded, and written through
// files.h.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <syncprobe.h>

#include "judging/result.h"
#include "listen/listening.h"
#include "listen/ticks.h"
#include "measure.h"
#include "song_ptr.h"

// The timing's music decoded as the measurement decoded it (the same
// samples, on the same timeline: a song of stems as their mix), or null with
// the reason, which names the file.
song_ptr decode_music(const timing_unit &u, std::string &error);

// The ticks of a measured or unmeasured timing when its #OFFSET is `offset`,
// in its decoded music of `samples` samples at `rate` Hz: the same beats the
// measurement took (up to the end of the chart's notes, or over the whole
// song when the measurement took it whole).
std::vector<tick> listening_ticks(const unit_result &u, double offset, int rate, int64_t samples);

// Writes the listening file of each timing of the measured and judged song
// to `base` (for a chart with timing of its own, "base-<chart>.ext", as its
// map is named), and records in each unit what was written or why not.
// `decoded`: the music the measurement decoded, taken from there instead of
// decoded again (and what is decoded here goes there).
void write_listening(song_result &s, const listen_request &req, const std::string &base,
                     decoded_music *decoded = nullptr);
