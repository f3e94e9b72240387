// Finding a pack's Pack.ini on disk: the file-system side of the pack's
// sync convention (bias.h reads the text).
#pragma once
#include <string>

#include "judging/bias.h"

// The target for the simfile at `simfile_path`: `flag` when --bias was
// given, else what the Pack.ini in the pack folder (the song folder's
// parent; the file name in any case) says, else null.
sync_target target_for(const std::string &simfile_path, const sync_target &flag);
