// --listen at the edge: the music decoded again by the library (the same
// samples the measurement took, on the same timeline), the ticks mixed in,
// encoded, and written through files.h.
#pragma once
#include <string>

#include "judging/result.h"
#include "listen/listening.h"

// Writes the listening file of each timing of the measured and judged song
// to `base` (for a chart with timing of its own, "base-<chart>.ext", as its
// map is named), and records in each unit what was written or why not.
void write_listening(song_result &s, const listen_request &req, const std::string &base);
