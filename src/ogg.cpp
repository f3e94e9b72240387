// Not built yet: replaced by the real decoder.
#include "internal.h"
const char *sp_decode_ogg(const unsigned char *, int, sample_buffer *, int *)
{
    return SP_NOT_RECOGNISED;
}
