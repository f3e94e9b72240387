// The sync convention a chart is measured against: where the attacks should
// sit relative to the beats. "null" puts them on the beats; "ITG" makes the
// beats 9 ms early, so the attacks sit 9 ms after them (a song whose first
// beat sounds at 0.000 s gets #OFFSET:0.009).
#pragma once
#include <string>

enum class bias_source { none, flag, pack_ini };

struct sync_target {
    double ms = 0;               // the shift the chart should have
    std::string name = "null";   // "null", "ITG" or "+4.0 ms"
    bias_source source = bias_source::none;
    std::string where;           // the Pack.ini it was read from, for pack_ini
};

const double ITG_BIAS_MS = 9.0;

// Reads a --bias value: "null", "itg" (any case) or a number of ms. False
// with a reason for anything else.
bool parse_bias(const std::string &text, sync_target &out, std::string &error);

// What an ITGmania Pack.ini says about the pack's convention: its
// "SyncOffset=ITG" or "=NULL" (keys, values and the section name read
// without regard to case). False when the text names neither.
bool pack_ini_target(const std::string &text, sync_target &out);

// "null", "ITG (+9 ms)" or "+4.0 ms", with where the choice came from.
std::string describe_target(const sync_target &t);
