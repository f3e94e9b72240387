/*
 * How stb_vorbis is built, said once for the file that compiles it and the
 * files that only call it. Including this gives the declarations only.
 */
#ifndef SYNCPROBE_STB_VORBIS_CONFIG_H
#define SYNCPROBE_STB_VORBIS_CONFIG_H

#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#define STB_VORBIS_MAX_CHANNELS 16

#endif
