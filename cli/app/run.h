// Measuring every song asked for, printing as results come in, and the exit
// status that sums them up.
#pragma once
#include <vector>

#include "inputs.h"
#include "options.h"

// Returns the exit status: 0 when everything was measured (and written or in
// sync with --apply), 1 when anything failed or was refused.
int run(const options &opt, const std::vector<work_item> &items, bool single);
