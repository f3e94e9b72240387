/*
 * Builds the default cache file's path from the environment: under LOCALAPPDATA on Windows, and
 * elsewhere under XDG_CACHE_HOME or HOME/.cache; empty when the variables it needs are unset.
 */
#include "cache/cache.h"

#include <cstdlib>

std::string default_cache_path()
{
    auto env = [](const char *name) {
        const char *v = std::getenv(name);
        return std::string(v ? v : "");
    };
#ifdef _WIN32
    std::string base = env("LOCALAPPDATA");
    return base.empty() ? "" : base + "\\syncprobe\\measurements.sqlite";
#else
    // The XDG rule: a relative XDG_CACHE_HOME is ignored.
    std::string base = env("XDG_CACHE_HOME");
    // So XDG_CACHE_HOME=cache falls back to $HOME/.cache.
    if (base.empty() || base[0] != '/') {
        std::string home = env("HOME");
        if (home.empty())
            return "";
        base = home + "/.cache";
    }
    return base + "/syncprobe/measurements.sqlite";
#endif
}
