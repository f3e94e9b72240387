// Opening files by UTF-8 path. Windows needs the path converted to UTF-16 for
// _wfopen; everywhere else the C library takes UTF-8 bytes as they are.
#include "open_utf8.h"

#ifdef _WIN32
#include <windows.h>
#endif

FILE *open_utf8(const char *path, const char *mode)
{
    if (!path || !mode)
        return NULL;
#ifdef _WIN32
    wchar_t wpath[4096];
    wchar_t wmode[8];
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wpath, 4096) == 0)
        return NULL;
    if (MultiByteToWideChar(CP_UTF8, 0, mode, -1, wmode, 8) == 0)
        return NULL;
    return _wfopen(wpath, wmode);
#else
    return fopen(path, mode);
#endif
}
