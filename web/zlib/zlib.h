// The few calls of zlib that the cache's records make (cli/host/cache/
// record.cpp), for the page's build, where Debian has no zlib for
// WebAssembly: made by stb's deflate and inflate, which write and read the
// same zlib streams.
#pragma once

typedef unsigned long uLong;
typedef unsigned long uLongf;
typedef unsigned char Bytef;

#define Z_OK 0
#define Z_BUF_ERROR (-5)
#define Z_DATA_ERROR (-3)
#define Z_MEM_ERROR (-4)

// The most `source_len` bytes can take deflated.
uLong compressBound(uLong source_len);

// Deflates `source` into `dest`, which holds `*dest_len` bytes; `*dest_len`
// is then the deflated size. `level` 0-9 as zlib's.
int compress2(Bytef *dest, uLongf *dest_len, const Bytef *source, uLong source_len, int level);

// Inflates `source` into `dest`, which holds `*dest_len` bytes; `*dest_len`
// is then the inflated size.
int uncompress(Bytef *dest, uLongf *dest_len, const Bytef *source, uLong source_len);
