/*
 * Sends a listening file's format to its encoder; WAV is always built, while Ogg Vorbis and FLAC
 * exist only when their build macros are defined.
 */
#include "listen/encoders.h"

#include "listen/wav.h"

bool listen_format_built(listen_format f)
{
    switch (f) {
    case listen_format::wav:
        return true;
    case listen_format::ogg:
#ifdef SYNCPROBE_OGG_VORBIS
        return true;
#else
        return false;
#endif
    case listen_format::flac:
#ifdef SYNCPROBE_FLAC
        return true;
#else
        return false;
#endif
    }
    // Reached only for a value outside the three named formats.
    return false;
}

bool encode_listening(listen_format f, const stereo_pcm &pcm, std::string &bytes,
                      std::string &error)
{
    switch (f) {
    case listen_format::wav:
        return wav_bytes(pcm, bytes, error);
    case listen_format::ogg:
#ifdef SYNCPROBE_OGG_VORBIS
        return ogg_vorbis_bytes(pcm, bytes, error);
#else
        break;
#endif
    case listen_format::flac:
#ifdef SYNCPROBE_FLAC
        return flac_bytes(pcm, bytes, error);
#else
        break;
#endif
    }
    // Reached through a break when the format's encoder is not compiled in, or for a value outside
    // the three formats.
    error = std::string("this build of syncprobe does not write ") + listen_format_name(f);
    return false;
}
