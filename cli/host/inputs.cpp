/*
 * Turns the paths given on the command line into work items. Each path is checked against the
 * options and becomes one or more items: a folder through its simfiles, a chart as itself, a music
 * file as a music item. Folders are listed below and their charts picked per folder by
 * choose_simfiles. After all paths, join_difficulties merges difficulty files of one song, and
 * only then are map and listening names given and made unique. So the merged item list is what
 * gets named.
 */
#include "inputs.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "files/files.h"
#include "listen/encoders.h"
#include "text/paths.h"
#include "formats/chart.h"
#include "text/text.h"

namespace fs = std::filesystem;

bool is_music_name(const std::string &path)
{
    std::string ext = lower_extension(path);
    return ext == ".ogg" || ext == ".mp3" || ext == ".wav";
}

// The name decides alone unless chart_by_content says it cannot; only then is the file read, and a
// read failure counts as no chart.
bool is_chart_on_disk(const std::string &path)
{
    if (is_chart_name(path))
        return true;
    if (!chart_by_content(path))
        return false;
    std::string bytes;
    int err = 0;
    return read_file(path, bytes, err) == read_status::ok && is_chart_text(path, bytes);
}

// Files are grouped by parent folder so read_in_its_stead sees the folder's whole list, non-charts
// included. The final sort over full paths makes the order independent of how the files were
// listed.
std::vector<std::string> choose_simfiles(const std::vector<std::string> &files,
                                         bool (*is_chart)(const std::string &path))
{
    // Each folder's files, all of them: what a chart needs beside it (a
    // guitar song's notes) is no chart itself.
    std::map<std::string, std::vector<std::string>> by_folder;
    for (const std::string &f : files)
        by_folder[utf8_of(fs_path(f).parent_path())].push_back(f);
    std::vector<std::string> out;
    for (const auto &folder : by_folder)
        for (const std::string &f : folder.second)
            if (is_chart(f) && !read_in_its_stead(f, folder.second))
                out.push_back(f);
    std::sort(out.begin(), out.end());
    return out;
}

// Greedy in two passes. Item i takes every later untaken item of its folder whose timing matches
// i's own, not its partners'. Example: A, B, C in one folder with A~B and B~C but not A~C gives A
// (with B) and C. Unreadable, music or failed items pass through alone, and first-seen order is
// kept.
void join_difficulties(std::vector<work_item> &items)
{
    // Each item's chart as read, for those that might be joined: the
    // difficulty files of a folder are compared with each other alone.
    std::vector<chart_file> read(items.size());
    std::vector<char> readable(items.size(), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        const work_item &in = items[i];
        // Only items that can be joined are read; the others keep readable at 0 and are never
        // compared.
        if (!in.error.empty() || in.music || !difficulty_per_file(in.path))
            continue;
        int err = 0;
        std::string bytes;
        if (read_file(in.path, bytes, err) != read_status::ok)
            continue;
        read_chart(in.path, bytes, read[i]);
        // Only the timing is compared, so each kept chart's text is freed at once rather than held
        // for the whole list.
        std::string().swap(read[i].bytes); // the timing is what is compared
        readable[i] = 1;
    }
    std::vector<work_item> joined;
    std::vector<char> taken(items.size(), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        if (taken[i])
            continue;
        work_item in = items[i];
        std::string folder = utf8_of(fs_path(in.path).parent_path());
        for (size_t k = i + 1; readable[i] && k < items.size(); ++k)
            if (!taken[k] && readable[k] && utf8_of(fs_path(items[k].path).parent_path()) == folder &&
                one_song_timing(read[i], read[k])) {
                in.together.push_back(items[k].path);
                taken[k] = 1;
            }
        joined.push_back(in);
    }
    items = joined;
}

std::string pack_map_name(const std::string &dir, const std::string &root,
                          const std::string &path)
{
    // Example: root "pack" and path "pack/Song/a.sm" give "Song/a", then "Song_a.png" inside dir.
    // A path outside root (".." first) or an empty result falls back to the bare stem.
    std::string rel = utf8_of(fs_path(path).lexically_relative(fs_path(root)).replace_extension(""));
    if (rel.empty() || rel.rfind("..", 0) == 0)
        rel = utf8_of(fs_path(path).stem());
    for (char &c : rel)
        if (c == '/' || c == '\\')
            c = '_';
    return utf8_of(fs_path(dir) / fs_path(rel + ".png"));
}

namespace {

// Case is folded only for the comparison; the stored name keeps its case. Example: "m/a.png" then
// "m/A.png": the second becomes "m/A-2.png", and a third would try -2, then -3. Empty names are
// skipped and reserve nothing.
void make_names_unique(std::vector<work_item> &items, std::string work_item::*file)
{
    // Names that differ only in case are one file on some systems.
    std::set<std::string> taken;
    for (work_item &in : items) {
        if ((in.*file).empty())
            continue;
        fs::path p = fs_path(in.*file);
        std::string name = in.*file;
        for (int n = 2; !taken.insert(lower(name)).second; ++n)
            name = utf8_of(p.parent_path() / fs_path(utf8_of(p.stem()) + "-" + std::to_string(n) +
                                                      utf8_of(p.extension())));
        in.*file = name;
    }
}

// Where each item's listening file goes: --listen names the file for one
// song, and a folder for several, where the files are named as the maps.
bool name_listening_files(const options &opt, std::vector<work_item> &items, bool single,
                          std::string &error)
{
    const listen_request &req = opt.listen;
    if (req.path.empty())
        return true;
    listen_format format = req.format;
    // For one song the extension of --listen picks the format; with several, the requested format
    // stands and the path is a folder.
    if (single) {
        if (!listen_format_of(req.path, format)) {
            error = "--listen " + req.path + ": the listening file is written as .wav, .ogg or .flac";
            return false;
        }
    }
    if (!listen_format_built(format)) {
        error = "--listen " + req.path + ": this build of syncprobe writes .wav only (" +
                listen_format_name(format) + " is not built in)";
        return false;
    }
    if (single) {
        items[0].listen = req.path;
        return true;
    }
    std::string why;
    if (!make_folders(req.path, why)) {
        error = "--listen " + req.path + ": with several songs, --listen names a folder (" + why + ")";
        return false;
    }
    for (work_item &in : items)
        if (in.error.empty()) {
            // Items already named by pack_map_name keep their place; every named item only has its
            // extension set to the format's.
            if (in.listen.empty())
                in.listen = utf8_of(fs_path(req.path) / fs_path(utf8_of(fs_path(in.path).stem())));
            in.listen = utf8_of(fs_path(in.listen).replace_extension(listen_extension(format)));
        }
    make_names_unique(items, &work_item::listen);
    return true;
}

} // namespace

void make_map_names_unique(std::vector<work_item> &items)
{
    make_names_unique(items, &work_item::map);
}

// Stops at the first path that breaks a rule, with the complaint in error.
bool expand_inputs(const options &opt, std::vector<work_item> &items, bool &single,
                   std::string &error)
{
    bool any_folder = false;
    for (const std::string &p : opt.paths) {
        path_kind kind = kind_of(p);
        if (kind == path_kind::missing) {
            error = p + ": no such file or folder";
            return false;
        }
        if (kind == path_kind::other) {
            // A FIFO or a device would be waited on, or read for ever.
            error = p + ": not a regular file";
            return false;
        }
        if (kind == path_kind::folder) {
            any_folder = true;
            std::vector<std::string> files;
            std::vector<unreadable_path> unreadable;
            std::string why;
            if (!list_files_below(p, files, unreadable, why)) {
                error = p + ": cannot read the folder: " + why;
                return false;
            }
            // Checked only after the folder was listed, so an unlistable folder reports that
            // first.
            if (opt.offset_given) {
                error = p + ": --offset is for music files; each simfile has its own #OFFSET";
                return false;
            }
            std::vector<std::string> found = choose_simfiles(files, is_chart_on_disk);
            // A folder whose charts are absent but which has unreadable parts is no error here:
            // those parts become failing items below.
            if (found.empty() && unreadable.empty()) {
                error = p + ": no " + chart_extensions_words() + " file below this folder";
                return false;
            }
            for (const std::string &f : found) {
                // Fields in order: path, music, map, error, listen.
                items.push_back({f, false, opt.map.empty() ? "" : pack_map_name(opt.map, p, f), "", ""});
                if (!opt.listen.path.empty())
                    items.back().listen = pack_map_name(opt.listen.path, p, f);
            }
            // What could not be looked into may hold songs: each is a failure
            // of the run, not a silence.
            for (const unreadable_path &u : unreadable)
                items.push_back({u.path, false, "", u.reason, ""});
        } else if (is_chart_on_disk(p)) {
            if (opt.bpm > 0) {
                error = p + ": --bpm is for music files; a simfile has its own #BPMS";
                return false;
            }
            if (opt.offset_given) {
                error = p + ": --offset is for music files; a simfile has its own #OFFSET";
                return false;
            }
            items.push_back({p, false, "", "", ""});
        } else {
            // Without --bpm a music file is taken only when tempo finding is on and its extension
            // is a known music kind.
            bool music = opt.music_tempo && is_music_name(p);
            if (!(opt.bpm > 0) && !music) {
                error = p + " is not a chart (" + chart_extensions_words(", ") +
                        ") or a folder; to measure a music file on its own, give its --bpm";
                return false;
            }
            if (opt.apply) {
                error = p + ": --apply writes simfiles; a music file has no #OFFSET";
                return false;
            }
            if (opt.offset_given && !(opt.bpm > 0)) {
                error = p + ": --offset goes with --bpm; without them the tempo and first beat "
                            "are found from the music";
                return false;
            }
            // The last field marks the tempo as found from the audio, which holds exactly when no
            // --bpm was given.
            items.push_back({p, true, "", "", "", !(opt.bpm > 0)});
        }
    }
    // Counted before joining; a single path that is a folder is never single, even with one chart
    // inside.
    single = items.size() == 1 && !any_folder;
    join_difficulties(items);
    // A new chart needs exactly one music item measured without --bpm.
    if (!opt.new_chart.empty() && !(single && items[0].tempo)) {
        error = "--new-chart " + opt.new_chart + ": give one music file (.ogg, .mp3 or .wav) to "
                "start it from";
        return false;
    }
    if (!opt.map.empty()) {
        if (single) {
            std::string ext = lower_extension(opt.map);
            if (ext != ".png" && ext != ".bmp") {
                error = "--map " + opt.map + ": the map is written as .png or .bmp";
                return false;
            }
            items[0].map = opt.map;
        } else {
            std::string why;
            if (!make_folders(opt.map, why)) {
                error = "--map " + opt.map + ": with several songs, --map names a folder (" + why +
                        ")";
                return false;
            }
            // Items that failed to read get no map; items named per pack keep their names.
            for (work_item &in : items)
                if (in.map.empty() && in.error.empty())
                    in.map = utf8_of(fs_path(opt.map) /
                                     fs_path(utf8_of(fs_path(in.path).stem()) + ".png"));
            make_map_names_unique(items);
        }
    }
    if (!name_listening_files(opt, items, single, error))
        return false;
    return true;
}

size_t table_name_width(const std::vector<work_item> &items)
{
    // Measured as display width of the one-line path, at least 4 and capped at 60.
    size_t width = 4;
    for (const work_item &in : items)
        width = std::max(width, display_width(one_line(in.path)));
    return std::min<size_t>(width, 60);
}

std::vector<chart_format> chart_formats_of(const std::vector<work_item> &items)
{
    std::vector<chart_format> formats;
    for (const work_item &in : items) {
        // A music item reports the simfile format; an item whose format is unknown or that failed
        // is skipped, so the result can be shorter than items.
        chart_format f = chart_format::stepmania_sm;
        if (in.error.empty() && (in.music || chart_format_of(in.path, f)))
            formats.push_back(f);
    }
    return formats;
}
