// Text drawn with the embedded font: measuring and drawing UTF-8 lines.
#pragma once
#include <string>
#include <vector>

#include "raster.h"
#include "utf8.h"

// Whether the font has a glyph for every character of the text.
bool font_has_all(const std::vector<unsigned> &chars);

// Width in pixels of the text at `px` pixels of height.
int text_width(const std::string &text, double px);

// The text cut to fit `width` pixels, with "…" where it was cut.
std::string fit_text(const std::string &text, double px, int width);

// Draws the text with its left end at x and its baseline at y.
void draw_text(raster &r, int x, int y, const std::string &text, double px, rgb colour);

// The height of a line (ascent, descent and gap) and the ascent, in pixels.
int line_height(double px);
int ascent(double px);

