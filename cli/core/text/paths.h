// Paths are UTF-8 strings all through the program (on POSIX systems, the
// bytes the system gives, whatever their encoding). std::filesystem takes
// and gives them through these two: on Windows a plain std::string would be
// converted through the ANSI code page, which cannot hold a Japanese song
// title on a Western system.
#pragma once
#include <filesystem>
#include <string>

inline std::filesystem::path fs_path(const std::string &utf8)
{
    return std::filesystem::u8path(utf8);
}

inline std::string utf8_of(const std::filesystem::path &path) { return path.u8string(); }
