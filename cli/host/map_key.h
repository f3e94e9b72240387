// The name of a labelled map in a report's folder, known before it is drawn.
#pragma once
#include <string>

#include "map_labels.h"

// A hash (XXH3, 128 bits, 32 lowercase hexadecimal digits) of all that
// decides the labelled map's pixels: the library's raster as measuring (or
// the cache) gave it, which holds its size; every label drawn around it;
// and `drawn_by`, the program that draws (its version and build: another
// draws afresh). Numbers go in as their IEEE bits, little-endian, texts and
// lists with their lengths first: the same inputs give the same key from
// run to run, on any system.
std::string map_key(const std::string &raster, const map_labels &labels, const std::string &drawn_by);
