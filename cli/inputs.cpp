/*
 * Turns the command-line paths into the list of work items. Folders are walked and reduced to
 * their simfiles, while simfiles and music files are taken as given after checks against --bpm and
 * --apply. Then --map is resolved into one file, or into one PNG per item. choose_simfiles and
 * pack_map_name serve the folder case, and expand_inputs reports the first problem it meets
 * through `error` and stops there.
 */
#include "inputs.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "files.h"
#include "simfile.h"
#include "text.h"

namespace fs = std::filesystem;

std::vector<std::string> choose_simfiles(const std::vector<std::string> &files)
{
    // Files are grouped by parent folder: when a folder holds any .ssc file, only its .ssc files
    // are kept; otherwise all of its simfiles are.
    std::map<std::string, std::vector<std::string>> by_folder;
    for (const std::string &f : files)
        if (is_simfile_name(f))
            by_folder[fs::path(f).parent_path().string()].push_back(f);
    std::vector<std::string> out;
    for (const auto &folder : by_folder) {
        bool has_ssc = false;
        for (const std::string &f : folder.second)
            has_ssc = has_ssc || lower_extension(f) == ".ssc";
        for (const std::string &f : folder.second)
            if (!has_ssc || lower_extension(f) == ".ssc")
                out.push_back(f);
    }
    // Sorting the full paths makes the output order independent of the order list_files_below gave
    // them in.
    std::sort(out.begin(), out.end());
    return out;
}

std::string pack_map_name(const std::string &dir, const std::string &root,
                          const std::string &path)
{
    // The map name is the path below the pack root without its extension, with folder separators
    // turned into '_'. For example, root "Pack" and file "Pack/Song/song.sm" give "Song/song",
    // then "Song_song.png".
    std::string rel = fs::path(path).lexically_relative(root).replace_extension("").string();
    // An empty relative path, or one starting with "..", falls back to the file's stem alone.
    if (rel.empty() || rel.rfind("..", 0) == 0)
        rel = fs::path(path).stem().string();
    for (char &c : rel)
        if (c == '/' || c == '\\')
            c = '_';
    return (fs::path(dir) / (rel + ".png")).string();
}

bool expand_inputs(const options &opt, std::vector<work_item> &items, bool &single,
                   std::string &error)
{
    bool any_folder = false;
    // Any missing path, unreadable or empty folder, or misused flag ends the whole expansion with
    // false, and items already gathered stay in `items`.
    for (const std::string &p : opt.paths) {
        path_kind kind = kind_of(p);
        if (kind == path_kind::missing) {
            error = p + ": no such file or folder";
            return false;
        }
        if (kind == path_kind::folder) {
            any_folder = true;
            std::vector<std::string> files;
            std::string why;
            if (!list_files_below(p, files, why)) {
                error = p + ": cannot read the folder: " + why;
                return false;
            }
            std::vector<std::string> found = choose_simfiles(files);
            if (found.empty()) {
                error = p + ": no .sm or .ssc file below this folder";
                return false;
            }
            for (const std::string &f : found)
                items.push_back({f, false, opt.map.empty() ? "" : pack_map_name(opt.map, p, f)});
        } else if (is_simfile_name(p)) {
            if (opt.bpm > 0) {
                error = p + ": --bpm is for music files; a simfile has its own #BPMS";
                return false;
            }
            items.push_back({p, false, ""});
        } else {
            if (!(opt.bpm > 0)) {
                error = p + " is not a simfile (.sm, .ssc) or a folder; to measure a music file "
                            "on its own, give its --bpm";
                return false;
            }
            if (opt.apply) {
                error = p + ": --apply writes simfiles; a music file has no #OFFSET";
                return false;
            }
            items.push_back({p, true, ""});
        }
    }
    // A folder that holds a single simfile still does not make a single run; only one item given
    // directly does.
    single = items.size() == 1 && !any_folder;
    if (!opt.map.empty()) {
        if (single) {
            std::string ext = lower_extension(opt.map);
            if (ext != ".png" && ext != ".bmp") {
                error = "--map " + opt.map + ": the map is written as .png or .bmp";
                return false;
            }
            // For one song, --map is the image file itself and must end in .png or .bmp.
            items[0].map = opt.map;
        } else {
            std::string why;
            if (!make_folders(opt.map, why)) {
                error = "--map " + opt.map + ": with several songs, --map names a folder (" + why +
                        ")";
                return false;
            }
            // For several songs, items from folders keep their pack-derived names; the rest get
            // their stem plus ".png" inside the --map folder.
            for (work_item &in : items)
                if (in.map.empty())
                    in.map = (fs::path(opt.map) / (fs::path(in.path).stem().string() + ".png"))
                                 .string();
        }
    }
    // Only a single chart is checked for readability here; with several items no such check is
    // made at this point.
    if (single && !items[0].music && !can_open(items[0].path)) {
        // The one chart given must at least be readable.
        error = items[0].path + ": cannot open the file";
        return false;
    }
    return true;
}
