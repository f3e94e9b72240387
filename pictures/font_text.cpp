/*
 * Lays out and draws UTF-8 text in the embedded DejaVu Sans through stb_truetype. One font object,
 * built on first use, serves every function. lay_out walks the characters with kerning and hands
 * each pen position to a callback: text_width ignores the callback and keeps the total, while
 * draw_text renders and blends each glyph. When the font fails to load, widths are 0, nothing is
 * drawn, font_has_all is false and the line metrics fall back to px.
 */
#include "font_text.h"

#include <cmath>
#include <cstdlib>

#include "font_data.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace {

struct font {
    stbtt_fontinfo info;
    bool ok = false;
    int ascent = 0, descent = 0, gap = 0;
    font()
    {
        // Uses the offset of the first font in the embedded file; ok stays false if stb_truetype
        // cannot parse it, and every caller checks ok before using info.
        ok = stbtt_InitFont(&info, dejavu_sans_ttf, stbtt_GetFontOffsetForIndex(dejavu_sans_ttf, 0)) != 0;
        if (ok)
            stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    }
};

// Made once, read only afterwards: safe for maps drawn on several threads.
const font &the_font()
{
    static const font f;
    return f;
}

} // namespace

bool font_has_all(const std::vector<unsigned> &chars)
{
    const font &f = the_font();
    if (!f.ok)
        return false;
    // Characters below 0x20 are not checked, since lay_out draws them as spaces; glyph index 0 is
    // the font's missing glyph.
    for (unsigned c : chars)
        if (c >= 0x20 && stbtt_FindGlyphIndex(&f.info, static_cast<int>(c)) == 0)
            return false;
    return true;
}

namespace {

// Walks the characters as they are laid out: calls `at(char, glyph, x)` with
// each pen position (in pixels, unrounded) and returns the width.
template <class F>
double lay_out(const std::vector<unsigned> &chars, double px, F at)
{
    const font &f = the_font();
    if (!f.ok)
        return 0;
    float scale = stbtt_ScaleForPixelHeight(&f.info, static_cast<float>(px));
    double x = 0;
    int previous = 0;
    for (unsigned c : chars) {
        if (c < 0x20)
            c = ' ';
        int glyph = stbtt_FindGlyphIndex(&f.info, static_cast<int>(c));
        // Kerning needs a previous glyph, so the first character gets none, and so does one that
        // follows a missing glyph (index 0).
        if (previous)
            x += scale * stbtt_GetGlyphKernAdvance(&f.info, previous, glyph);
        // The callback receives the glyph index, the unrounded pen x and the font scale, in that
        // order.
        at(glyph, x, scale);
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&f.info, glyph, &advance, &bearing);
        x += scale * advance;
        previous = glyph;
    }
    return x;
}

} // namespace

int text_width(const std::string &text, double px)
{
    return static_cast<int>(std::ceil(lay_out(utf8_characters(text), px, [](int, double, float) {})));
}

std::string fit_text(const std::string &text, double px, int width)
{
    if (text_width(text, px) <= width)
        return text;
    // Cut at character boundaries, longest first that fits with the ellipsis.
    std::string cut = text;
    while (!cut.empty()) {
        size_t end = cut.size() - 1;
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so each pass removes one whole
        // character, and then drops trailing spaces. The loop ends when the text is empty without
        // trying the ellipsis alone, so the result is "" when not even the first character fits
        // beside it.
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xc0) == 0x80)
            --end;
        cut.erase(end);
        while (!cut.empty() && cut.back() == ' ')
            cut.pop_back();
        if (text_width(cut + "\xe2\x80\xa6", px) <= width)
            return cut + "\xe2\x80\xa6";
    }
    return "";
}

void draw_text(raster &r, int x, int y, const std::string &text, double px, rgb colour)
{
    const font &f = the_font();
    lay_out(utf8_characters(text), px, [&](int glyph, double pen, float scale) {
        // The glyph is rendered shifted by the pen's fractional part and placed at floor(pen), so
        // spacing keeps subpixel precision; coverage 0..255 becomes the blend alpha, and yo places
        // the bitmap relative to the baseline y.
        double shift = pen - std::floor(pen);
        int w = 0, h = 0, xo = 0, yo = 0;
        unsigned char *bits = stbtt_GetGlyphBitmapSubpixel(&f.info, scale, scale,
                                                           static_cast<float>(shift), 0, glyph,
                                                           &w, &h, &xo, &yo);
        if (!bits)
            return;
        int left = x + static_cast<int>(std::floor(pen)) + xo;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                r.blend(left + i, y + yo + j, colour, bits[j * w + i] / 255.0);
        stbtt_FreeBitmap(bits, nullptr);
    });
}

int line_height(double px)
{
    const font &f = the_font();
    if (!f.ok)
        return static_cast<int>(px);
    float scale = stbtt_ScaleForPixelHeight(&f.info, static_cast<float>(px));
    // stb_truetype reports descent as a negative number, so ascent - descent adds the two.
    return static_cast<int>(std::ceil(scale * (f.ascent - f.descent + f.gap)));
}

int ascent(double px)
{
    const font &f = the_font();
    if (!f.ok)
        return static_cast<int>(px);
    return static_cast<int>(std::ceil(stbtt_ScaleForPixelHeight(&f.info, static_cast<float>(px)) * f.ascent));
}
