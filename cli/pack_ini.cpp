/*
 * Finds the sync target for a simfile. A --bias flag wins; otherwise the Pack.ini two folders up,
 * found regardless of case, is read with pack_ini_target. A default target comes back when there
 * is no such file.
 */
#include "pack_ini.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The Pack.ini of a folder, its name matched without regard to case.
fs::path pack_ini_in(const fs::path &folder)
{
    std::error_code ec;
    fs::path exact = folder / "Pack.ini";
    // The exact name is tried first. The folder listing runs only when that name is absent, and it
    // stops at the first regular file whose lowercased name matches.
    if (fs::is_regular_file(exact, ec))
        return exact;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        for (char &c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "pack.ini" && it->is_regular_file(ec))
            return it->path();
    }
    return {};
}

} // namespace

sync_target target_for(const std::string &simfile_path, const sync_target &flag)
{
    if (flag.source == bias_source::flag)
        return flag;
    // The pack folder is the parent of the simfile's folder; for example, Songs/Pack/Song/song.sm
    // reads Songs/Pack/Pack.ini.
    fs::path song_folder = fs::absolute(fs::path(simfile_path)).parent_path();
    fs::path ini = pack_ini_in(song_folder.parent_path());
    sync_target t;
    if (ini.empty())
        return t;
    std::ifstream in(ini, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // `where` is set only when pack_ini_target accepts the text.
    if (pack_ini_target(text, t)) {
        // Named from the path the user gave.
        fs::path folder = fs::path(simfile_path).parent_path();
        if (folder.empty())
            folder = ".";
        // A relative path with no grandparent, such as Song/song.sm, names the pack Song/.. rather
        // than an absolute path.
        fs::path pack = folder.parent_path().empty() ? folder / ".." : folder.parent_path();
        t.where = (pack / ini.filename()).string();
    }
    return t;
}
