// The library's map framed for a person: lag axis in ms, time axis in m:ss
// with beat numbers, a title, a legend, and the stretch shifts with their
// diagnosis. Works on bytes in memory only: no file system, no library
// calls, so the program and the browser page draw the same picture.
#pragma once
#include <string>

#include "map_labels.h"

// Where the raster sits in the framed picture, and the picture's size.
struct map_frame {
    int width = 0, height = 0;     // the whole picture
    int raster_x = 0, raster_y = 0; // top left corner of the raster inside it
};

// The frame laid out around a raster of `width` x `height` pixels.
map_frame labelled_map_frame(int width, int height, const map_labels &labels);

// Frames the complete 24-bit BMP `bmp` (as sp_map_bmp gives it) and returns
// the PNG bytes. The raster's pixels are copied unchanged. False with a
// reason when the BMP is not one or the PNG cannot be made.
bool labelled_map_png(const unsigned char *bmp, int bmp_size, const map_labels &labels,
                      std::string &png, std::string &error);

// Whether `text` is valid UTF-8 whose every character the embedded font can
// draw (CJK titles and stray bytes cannot).
bool font_shows(const std::string &text);
