// Running the real program as users and scripts do: through sh, with its
// standard output, standard error and exit status kept apart.
#pragma once
#include <cstdlib>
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
inline run_result run(const std::vector<std::string> &args, int stop_after = 0)
{
    // Tests run in parallel processes: each its own output files.
    std::string id = std::to_string(getpid());
    std::string out = scratch_path("program/stdout." + id), err = scratch_path("program/stderr." + id);
    std::string cmd = (stop_after ? "timeout -s KILL " + std::to_string(stop_after) + " " : "") +
                      quote(SYNCPROBE_CLI);
    for (const std::string &a : args)
        cmd += " " + quote(a);
    cmd += " >" + quote(out) + " 2>" + quote(err) + " </dev/null";
    int status = std::system(cmd.c_str());
    run_result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_bytes(out);
    r.err = read_bytes(err);
    return r;
}
