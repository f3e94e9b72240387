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

// The pack folder of a simfile: its song folder's parent, where the games
// look for the pack's Pack.ini ("Songs/Pack" for "Songs/Pack/Song/song.sm").
// A song folder given without its parent gives the folder above it.
inline std::filesystem::path pack_folder(const std::string &simfile_path)
{
    std::filesystem::path song_folder = fs_path(simfile_path).parent_path();
    if (song_folder.empty())
        song_folder = ".";
    return song_folder.parent_path().empty() ? song_folder / ".." : song_folder.parent_path();
}
