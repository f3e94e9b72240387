/*
 * Finds a simfile's sync target: a target given by flag wins, otherwise a Pack.ini in its pack
 * folder, matched in any case, is read for one.
 */
#include "pack_ini.h"

#include <filesystem>
#include <vector>

#include "files/files.h"
#include "text/paths.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

// The Pack.ini of a folder, its name matched without regard to case; ""
// when there is none.
std::string pack_ini_in(const fs::path &folder)
{
    // The exact name is tried first, so the folder is listed only when it is missing.
    std::string exact = utf8_of(folder / "Pack.ini");
    if (kind_of(exact) == path_kind::file)
        return exact;
    std::vector<std::string> names;
    if (!list_folder(utf8_of(folder), names))
        return "";
    for (const std::string &n : names)
        if (lower(n) == "pack.ini" && kind_of(utf8_of(folder / fs_path(n))) == path_kind::file)
            return utf8_of(folder / fs_path(n));
    return "";
}

} // namespace

sync_target target_for(const std::string &simfile_path, const sync_target &flag)
{
    if (flag.source == bias_source::flag)
        return flag;
    sync_target t;
    std::string ini = pack_ini_in(pack_folder(simfile_path));
    std::string text;
    int err = 0;
    // No Pack.ini, or one that cannot be read, gives a default target with no `where`.
    if (ini.empty() || read_file(ini, text, err) != read_status::ok)
        return t;
    // `where` names the file only when its text gave a target.
    if (pack_ini_target(text, t))
        t.where = ini;
    return t;
}
