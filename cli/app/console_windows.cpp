#include "console.h"

#include <cstdlib>

#include <windows.h>

std::vector<std::string> utf8_arguments(int argc, wchar_t **argv)
{
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(n > 0 ? static_cast<size_t>(n) : 1, '\0');
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, &a[0], n, nullptr, nullptr);
        a.resize(a.size() - 1);
        out.push_back(a);
    }
    return out;
}

namespace {
UINT previous_output_cp = 0;
void restore_console() { SetConsoleOutputCP(previous_output_cp); }
} // namespace

void use_utf8_console()
{
    // Without a console (output to a file or a pipe) the bytes go as they
    // are: UTF-8.
    previous_output_cp = GetConsoleOutputCP();
    if (previous_output_cp != 0 && previous_output_cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(restore_console);
}
