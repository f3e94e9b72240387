// The measured part of a timing's result as the bytes the cache keeps, and
// back. Numbers are kept as their bytes, so that an answer from the cache
// is the fresh one exactly.
#pragma once
#include <string>

#include "judging/result.h"

// What the library measured and what the program drew from it: whether it
// was measured (or why not), the choices, the map's range and rasters, the
// stretches and the off-beat check.
std::string pack_measurement(const measurement_result &m);

// Fills those parts of `m` from `record`; false (and `m` unchanged) when
// the bytes are not such a record, whole and as written (a hash of them
// closes each record). The rasters stay deflated, in `kept_bmp` and
// `kept_raster`; `map_bmp` and `map_raster` are left empty.
bool unpack_measurement(const std::string &record, measurement_result &m);

// The raster's bytes, inflated; false (and `bytes` unchanged) when there is
// none, or it does not inflate to its size.
bool inflate_raster(const packed_raster &kept, std::string &bytes);
