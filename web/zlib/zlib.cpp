/*
 * Gives the zlib calls declared in zlib.h using stb's zlib encoder and decoder. compress2 lets stb
 * allocate the deflated stream, copies it into the caller's buffer when it fits, then frees it.
 * uncompress inflates straight into the caller's buffer.
 */
#include "zlib.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

uLong compressBound(uLong source_len)
{
    // zlib's own bound: stored blocks at worst, with the stream's header and
    // checksum.
    return source_len + (source_len >> 12) + (source_len >> 14) + (source_len >> 25) + 13;
}

int compress2(Bytef *dest, uLongf *dest_len, const Bytef *source, uLong source_len, int level)
{
    // stb takes int lengths, so larger sizes are refused before the cast.
    if (source_len > static_cast<uLong>(INT_MAX))
        return Z_MEM_ERROR;
    // For example, level 6 becomes quality 8, and level 0 or below becomes 1.
    int out_len = 0;
    // stb's quality is the length of its hash chains; its default for PNG.
    unsigned char *out = stbi_zlib_compress(const_cast<unsigned char *>(source),
                                            static_cast<int>(source_len), &out_len,
                                            level < 1 ? 1 : level + 2);
    if (!out)
        return Z_MEM_ERROR;
    int rc = Z_OK;
    // When the stream is too big, `*dest_len` and `dest` stay unchanged.
    if (static_cast<uLong>(out_len) > *dest_len) {
        rc = Z_BUF_ERROR;
    } else {
        std::memcpy(dest, out, static_cast<size_t>(out_len));
        *dest_len = static_cast<uLongf>(out_len);
    }
    // The buffer is freed on both paths, with stb's own deallocator.
    STBIW_FREE(out);
    return rc;
}

int uncompress(Bytef *dest, uLongf *dest_len, const Bytef *source, uLong source_len)
{
    if (*dest_len > static_cast<uLong>(INT_MAX) || source_len > static_cast<uLong>(INT_MAX))
        return Z_MEM_ERROR;
    int got = stbi_zlib_decode_buffer(reinterpret_cast<char *>(dest), static_cast<int>(*dest_len),
                                      reinterpret_cast<const char *>(source),
                                      static_cast<int>(source_len));
    // Any failed decode comes back negative, including output that would overrun `dest`.
    if (got < 0)
        return Z_DATA_ERROR;
    *dest_len = static_cast<uLongf>(got);
    return Z_OK;
}
