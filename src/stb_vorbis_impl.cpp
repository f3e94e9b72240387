// The one file that compiles the stb_vorbis decoder: from memory only (no
// file or push-data interfaces), at most 16 channels, as set in
// stb_vorbis_config.h. Every other user includes the header with
// STB_VORBIS_HEADER_ONLY defined.
#include "stb_vorbis_config.h"
#include "stb_vorbis.h"
