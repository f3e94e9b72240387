// The one file that compiles the minimp3 decoder: float output, Layer I and
// II left in, SIMD paths off.
#include <stdint.h>
#include <string.h>

#define MINIMP3_IMPLEMENTATION
#define MINIMP3_FLOAT_OUTPUT
#define MINIMP3_NO_SIMD
#include "minimp3.h"
