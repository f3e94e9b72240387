// Running another program from a benchmark: its arguments passed as they are
// (no shell between), its output kept, and the CPU time it took.
#pragma once
#include <string>
#include <vector>

struct child_run {
    bool started = false;  // false: the program could not be run at all
    int exit_status = -1;  // the exit status; -1 when it ended by a signal
    double cpu_ms = 0;     // user + system CPU time of the child, ms
    std::string out, err;  // what it wrote on standard output and error
    std::string failure;   // why it could not be run, when !started
};

// Runs argv[0] (looked up in PATH when it has no slash) with argv and waits.
child_run run_child(const std::vector<std::string> &argv);
