// The command line and the console on Windows, where the arguments come as
// UTF-16 and the console shows text in its own code page: the program sees
// UTF-8 arguments and writes UTF-8, as everywhere else.
#pragma once
#include <string>
#include <vector>

#ifdef _WIN32
// The arguments as UTF-8.
std::vector<std::string> utf8_arguments(int argc, wchar_t **argv);
// Makes the console show UTF-8 until the program ends (the code page it had
// is put back then).
void use_utf8_console();
#endif
