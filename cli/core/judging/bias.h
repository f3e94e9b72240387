// The sync convention a chart is measured against: where the attacks should
// sit relative to the beats. "null" puts them on the beats; "ITG" makes the
// beats 9 ms early, so the attacks sit 9 ms after them (a song whose first
// beat sounds at 0.000 s gets #OFFSET:0.009).
#pragma once
#include <string>

enum class bias_source { none, flag, pack_ini };

// The two conventions with a name, or a number of ms given with --bias.
enum class target_kind { null, itg, custom };

struct sync_target {
    target_kind kind = target_kind::null;
    double ms = 0;               // the shift the chart should have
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

// "null", "ITG", or a custom target's ms as "+4.0 ms".
std::string target_name(const sync_target &t);

// The name of a convention: "null" or "ITG" ("custom" for any other).
const char *convention_name(target_kind k);

// The name with what it means and where the choice came from: "ITG
// (attacks 9 ms after the beats), from Pack/Pack.ini".
std::string describe_target(const sync_target &t);
