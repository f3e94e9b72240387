// A guitar song's notes.mid: a standard MIDI file whose header gives the
// ticks per beat (a quarter note) and whose tempo map is its "set tempo"
// meta events (microseconds per beat; 120 BPM until the first), with the
// time signatures beside them. Every length in the file (of a chunk, an
// event, a delta time) is checked against the bytes there are: a file cut
// short or damaged is refused with the place, never read past its end.
#pragma once
#include <string>

#include "formats/guitar_chart.h"

// Reads the bytes of a notes.mid.
tick_timing read_midi(const std::string &bytes);
