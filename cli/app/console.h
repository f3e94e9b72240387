// The command line and the console on Windows, where the arguments come as
// UTF-16 and the console shows text in its own code page: the program sees
// UTF-8 arguments and writes UTF-8, as everywhere else.
#pragma once
#include <cstddef>
#include <streambuf>
#include <string>
#include <vector>

#ifdef _WIN32
// The arguments as UTF-8.
std::vector<std::string> utf8_arguments(int argc, wchar_t **argv);

// Makes standard output and error, where they are a console, write the
// program's UTF-8 as UTF-16 through WriteConsoleW (the C runtime's writes
// garble it there), and the console's code page UTF-8 until the program
// ends. Output to a file or a pipe stays UTF-8 bytes.
void use_utf8_console();

// When the program has its console window to itself (started from Explorer:
// double-clicked, or a folder dropped on it), the window would close as it
// ends and take the answer with it: says so and waits for a key instead.
void hold_own_console();

// How many of the `n` bytes of UTF-8 at `text` end on a whole character: a
// character's first bytes at the end are left for the next write.
size_t utf8_whole(const char *text, size_t n);

// A stream buffer that writes UTF-8 to a console (a HANDLE) as UTF-16,
// `size` bytes at a time at most. A character that a full buffer cuts waits
// for its rest; a flush writes all.
class console_writer : public std::streambuf {
public:
    explicit console_writer(void *console, size_t size = 4096);
    ~console_writer() override;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    int write(bool all);
    void *console_;
    std::vector<char> buffer_;
};
#endif
