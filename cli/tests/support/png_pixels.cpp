/*
 * Decodes PNG bytes with stb_image, built here for PNG only, into packed RGB pixels; a failed
 * decode gives 0 x 0 and no pixels.
 */
#include "png_pixels.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

png_pixels decode_png(const std::string &bytes)
{
    png_pixels out;
    int channels = 0;
    unsigned char *data = stbi_load_from_memory(reinterpret_cast<const unsigned char *>(bytes.data()),
                                                static_cast<int>(bytes.size()), &out.width,
                                                &out.height, &channels, 3);
    if (!data) {
        out.width = out.height = 0;
        return out;
    }
    // Three channels were asked for, so a 4 x 2 image copies 24 bytes.
    out.rgb.assign(data, data + static_cast<size_t>(out.width) * out.height * 3);
    stbi_image_free(data);
    return out;
}
