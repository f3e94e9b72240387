// DejaVu Sans, embedded into the program at build time from Debian's
// fonts-dejavu-core (cmake/embed_file.cmake generates the definition).
#pragma once

extern const unsigned char dejavu_sans_ttf[];
extern const unsigned long dejavu_sans_ttf_size;
