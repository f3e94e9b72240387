/*
 * Loads a simfile and resolves each timing unit's #MUSIC name to a file on disk. When the exact
 * path is missing, it walks the folders part by part, using match_name among each folder's
 * entries.
 */
#include "load.h"

#include <filesystem>
#include <vector>

#include "files.h"

namespace fs = std::filesystem;

std::string resolve_music(const std::string &dir, const std::string &name, std::string &tried)
{
    fs::path rel = fs::path(name);
    fs::path exact = fs::path(dir) / rel;
    // `tried` always holds the exact path, normalised, even when the walk later finds another file
    // or nothing.
    tried = exact.lexically_normal().string();
    if (kind_of(exact.string()) == path_kind::file)
        return exact.string();
    // Charts made on Windows often name their music in another case.
    fs::path at = dir;
    // "." and empty parts are skipped and ".." is followed as it stands. Only a part that does not
    // exist is looked up among the names listed in the folder reached so far, and one unmatched
    // part ends the search with "".
    for (const fs::path &part : rel) {
        if (part == "." || part.empty())
            continue;
        if (part == "..") {
            at /= part;
            continue;
        }
        fs::path next = at / part;
        if (kind_of(next.string()) == path_kind::missing) {
            std::vector<std::string> names;
            list_folder(at.string(), names); // what could be listed is searched
            int i = match_name(names, part.string());
            if (i < 0)
                return "";
            next = at / names[static_cast<size_t>(i)];
        }
        at = next;
    }
    // The walk may end on a folder; only a regular file counts as the music.
    return kind_of(at.string()) == path_kind::file ? at.string() : "";
}

bool load_simfile(const std::string &path, simfile &out, std::string &error)
{
    path_kind kind = kind_of(path);
    if (kind == path_kind::folder) {
        error = "is a folder, not a simfile";
        return false;
    }
    std::string bytes;
    int err = 0;
    // A missing file is reported as "no such file", and an existing file that cannot be opened
    // gets a permission hint.
    switch (read_file(path, bytes, err)) {
    case read_status::ok:
        break;
    case read_status::cannot_open:
        error = kind == path_kind::missing ? "no such file" : "cannot open the file (permission?)";
        return false;
    case read_status::cannot_read:
        error = "cannot read the file";
        return false;
    }
    // Units that interpret_simfile already marked with an error keep it and get no music lookup. A
    // unit whose music is not found gets its error here, yet load_simfile still returns true.
    interpret_simfile(path, bytes, out);
    const std::string dir = fs::path(path).parent_path().string(); // "" for the current folder
    for (timing_unit &u : out.units) {
        if (!u.error.empty())
            continue;
        std::string tried;
        u.music = resolve_music(dir, u.music_name, tried);
        if (u.music.empty())
            u.error = "#MUSIC: no music file at " + tried;
    }
    return true;
}
