// The command line, read and checked into the run's options.
#pragma once
#include <string>

#include "options.h"

// Reads and checks the command line into `out`. Returns -1 when the program
// is to run; otherwise the exit status, with the help, the version or the
// complaint already printed.
int parse_options(int argc, char **argv, options &out);

// Prints a complaint about the command line and returns the exit status of
// bad usage.
int usage_error(const std::string &message);
