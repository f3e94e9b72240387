/*
 * Picks the benchmark song's path, building the default file with the make-song command when it
 * cannot yet be read.
 */
#include "bench_song.h"

#include <cstdlib>
#include <fstream>

std::string bench_song_path(const char *given)
{
    if (given)
        return given;
    if (const char *env = getenv("SP_BENCH_SONG"))
        return env;
    std::string path = SP_BENCH_DEFAULT_SONG;
    if (!std::ifstream(path).good()) {
        // Both the script and the path are wrapped in single quotes for the shell that system
        // runs.
        std::string command = std::string("'") + SP_BENCH_MAKE_SONG + "' '" + path + "'";
        if (system(command.c_str()) != 0)
            return std::string();
    }
    return path;
}
