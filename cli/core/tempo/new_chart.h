// A new simfile started from a music file's tempo: the song's tags, its
// music, #OFFSET and #BPMS, and no notes, ready to open in an editor.
#pragma once
#include <string>

#include "music/song_tags.h"
#include "tempo/tempo_result.h"

// The text of the new .sm (or, with `ssc`, .ssc) file. `music` is the music
// file's path relative to the simfile's folder, with '/' between folders.
// Texts are written so that the games read them back as they are: ';', ':'
// and '#' and '\' escaped with '\', line breaks and other control
// characters turned into spaces.
std::string new_simfile_text(bool ssc, const std::string &music, const song_tags &tags,
                             const std::string &offset_text, const std::string &bpms_text);
