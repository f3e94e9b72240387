#include "load.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "files/files.h"
#include "formats/guitar_song.h"
#include "text/paths.h"
#include "text/text.h"

namespace fs = std::filesystem;

std::string resolve_music(const std::string &dir, const std::string &name, std::string &tried)
{
    fs::path rel = fs_path(name);
    fs::path exact = fs_path(dir) / rel;
    tried = utf8_of(exact.lexically_normal());
    if (kind_of(utf8_of(exact)) == path_kind::file)
        return utf8_of(exact);
    // Charts made on Windows often name their music in another case.
    fs::path at = fs_path(dir);
    for (const fs::path &part : rel) {
        if (part == "." || part.empty())
            continue;
        if (part == "..") {
            at /= part;
            continue;
        }
        fs::path next = at / part;
        if (kind_of(utf8_of(next)) == path_kind::missing) {
            std::vector<std::string> names;
            list_folder(utf8_of(at), names); // what could be listed is searched
            int i = match_name(names, utf8_of(part));
            if (i < 0)
                return "";
            next = at / fs_path(names[static_cast<size_t>(i)]);
        }
        at = next;
    }
    return kind_of(utf8_of(at)) == path_kind::file ? utf8_of(at) : "";
}

namespace {

// The music of a simfile whose #MUSIC names none: as the games do, the one
// audio file in its folder. Sets the unit's music and a note saying so, or
// its error when there is no such file or more than one.
void fall_back_to_folder_music(const std::string &dir, timing_unit &u)
{
    std::vector<std::string> names, audio;
    list_folder(dir, names);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        std::string ext = lower_extension(n);
        std::string path = utf8_of(fs_path(dir) / fs_path(n));
        if ((ext == ".ogg" || ext == ".mp3" || ext == ".wav") &&
            kind_of(path) == path_kind::file)
            audio.push_back(n);
    }
    if (audio.size() == 1) {
        u.music = utf8_of(fs_path(dir) / fs_path(audio[0]));
        u.music_note = u.music_unnamed + ": playing " + audio[0] +
                       ", the one audio file in the song's folder, as the games do";
    } else if (audio.empty()) {
        u.error = u.music_unnamed +
                  ": the simfile does not name its music file, and its folder has no .ogg, "
                  ".mp3 or .wav file";
    } else {
        std::string list;
        for (size_t i = 0; i < audio.size() && i < 5; ++i)
            list += (i ? ", " : "") + audio[i];
        if (audio.size() > 5)
            list += ", ...";
        u.error = u.music_unnamed +
                  ": the simfile does not name its music file, and its folder has " +
                  std::to_string(audio.size()) + " audio files (" + list +
                  "): name one in #MUSIC";
    }
}

// The timing of a chart whose format keeps it in a file beside it (a
// guitar song's notes): the first of those files there is read into it.
void read_timing_beside(const std::string &path, const std::string &dir, chart_file &out)
{
    std::vector<std::string> wanted = timing_file_names(path);
    if (wanted.empty())
        return;
    std::vector<std::string> names;
    list_folder(dir, names);
    for (const std::string &w : wanted) {
        int i = match_name(names, w);
        if (i < 0)
            continue;
        std::string file = utf8_of(fs_path(dir) / fs_path(names[static_cast<size_t>(i)]));
        std::string bytes;
        int err = 0;
        if (read_file(file, bytes, err) != read_status::ok) {
            for (timing_unit &u : out.units)
                u.error = file + ": " + (err ? open_failure(file, err) : "cannot read the file");
            return;
        }
        read_chart_timing(file, bytes, out);
        return;
    }
}

// The music of a guitar song: its stems, found by their names in its folder.
void find_stems(const std::string &dir, timing_unit &u)
{
    std::vector<std::string> names;
    list_folder(dir, names);
    std::sort(names.begin(), names.end());
    std::vector<std::string> stems;
    for (const std::string &n : guitar_stems(names)) {
        std::string p = utf8_of(fs_path(dir) / fs_path(n));
        if (kind_of(p) == path_kind::file)
            stems.push_back(n);
    }
    if (stems.empty()) {
        u.error = "the song folder has no audio the game plays (song, guitar, rhythm, bass, keys, "
                  "drums, vocals or crowd, as .ogg, .opus or .mp3)";
        return;
    }
    u.music = utf8_of(fs_path(dir) / fs_path(stems[0]));
    for (const std::string &n : stems)
        u.stems.push_back(utf8_of(fs_path(dir) / fs_path(n)));
}

} // namespace

bool load_chart(const std::string &path, chart_file &out, std::string &error)
{
    path_kind kind = kind_of(path);
    if (kind == path_kind::folder) {
        error = "is a folder, not a simfile";
        return false;
    }
    std::string bytes;
    int err = 0;
    switch (read_file(path, bytes, err)) {
    case read_status::ok:
        break;
    case read_status::cannot_open:
        error = kind == path_kind::missing ? "no such file" : open_failure(path, err);
        return false;
    case read_status::cannot_read:
        error = "cannot read the file";
        return false;
    case read_status::not_regular:
        error = "not a regular file";
        return false;
    }
    if (bytes.compare(0, 2, "\xff\xfe") == 0 || bytes.compare(0, 2, "\xfe\xff") == 0) {
        // Its tags would be found nowhere: say why instead.
        error = "the file is UTF-16 text; the games read simfiles as UTF-8 (or the system's "
                "code page): save it as UTF-8";
        return false;
    }
    read_chart(path, bytes, out);
    const std::string dir = utf8_of(fs_path(path).parent_path()); // "" for the current folder
    read_timing_beside(path, dir, out);
    for (timing_unit &u : out.units) {
        if (!u.error.empty())
            continue;
        if (u.format == chart_format::guitar) {
            find_stems(dir, u);
            continue;
        }
        if (u.music_name.empty()) {
            fall_back_to_folder_music(dir, u);
            continue;
        }
        std::string tried;
        u.music = resolve_music(dir, u.music_name, tried);
        if (u.music.empty())
            u.error = kind_of(tried) == path_kind::other
                          ? u.music_tag + ": " + tried + ": not a regular file"
                          : u.music_tag + ": no music file at " + tried;
    }
    return true;
}
