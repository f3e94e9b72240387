// Running the real program as users and scripts do: through sh, with its
// standard output, standard error and exit status kept apart.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "scratch.h"

struct run_result {
    int code = -1;
    std::string out, err;
};

inline std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// `stop_after`: seconds after which a program that waits for ever (on a FIFO,
// say) is stopped, so that the test fails instead of hanging; 0 for none.
// `prefix`: put before the program on the command line (variables of its
// environment, a program that runs it as another user).
inline run_result run(const std::vector<std::string> &args, int stop_after = 0,
                      const std::string &prefix = "")
{
    // Tests run in parallel processes: each its own output files.
    std::string id = std::to_string(getpid());
    std::string out = scratch_path("program/stdout." + id), err = scratch_path("program/stderr." + id);
    // Each run has a cache folder of its own, empty, removed afterwards: it
    // measures every song as a first run does, and writes nothing into the
    // user's cache. The cache's own tests name their file with --cache.
    static int runs = 0;
    std::string cache_home = scratch_path("program/cache-home." + id + "." + std::to_string(runs++));
    std::string cmd = "XDG_CACHE_HOME=" + quote(cache_home) + " " + prefix + (prefix.empty() ? "" : " ") +
                      (stop_after ? "timeout -s KILL " + std::to_string(stop_after) + " " : "") +
                      quote(SYNCPROBE_CLI);
    for (const std::string &a : args)
        cmd += " " + quote(a);
    cmd += " >" + quote(out) + " 2>" + quote(err) + " </dev/null";
    int status = std::system(cmd.c_str());
    run_result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_bytes(out);
    r.err = read_bytes(err);
    std::error_code ec;
    std::filesystem::remove_all(cache_home, ec);
    return r;
}
