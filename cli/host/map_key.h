// The name of a labelled map in a report's folder, known before it is drawn.
#pragma once
#include <string>

#include "map_labels.h"

// A hash (XXH3, 128 bits, 32 lowercase hexadecimal digits) of all that
// decides the labelled map's pixels: the library's raster as measuring (or
// the cache) gave it, which holds its size, by its own hash; every label drawn around it;
// and `drawn_by`, the program that draws (its version and build: another
// draws afresh). Numbers go in as their IEEE bits, little-endian, texts and
// lists with their lengths first: the same inputs give the same key from
// run to run, on any system.
std::string map_key(const std::string &raster, const map_labels &labels, const std::string &drawn_by);

// The same key from the raster's hash (key_hasher.h's hash_of_bytes of it),
// as the cache of measurements keeps it beside the raster: a map drawn from
// a fresh measurement and one from the cache have the same name.
std::string map_key_of_hash(const std::string &raster_hash, const map_labels &labels,
                            const std::string &drawn_by);
