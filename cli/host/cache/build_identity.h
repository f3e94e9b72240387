// Which build of the program and library is running.
#pragma once
#include <string>

// The running program and the library it loaded, as the hash of their
// files: a rebuilt program never takes the measurements of another build.
// "" when they cannot be read.
std::string build_identity();
