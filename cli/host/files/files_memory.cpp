// files.h over the files held in memory (memory_files.h): the same reads,
// listings and safe replacement the program does on disk, for hosts that
// have no disk.
#include "files/files.h"

#include <filesystem>
#include <map>
#include <set>

#include "files/memory_files.h"

namespace fs = std::filesystem;

namespace {

// Maps each normalized path to its bytes. Because std::map keeps keys sorted, all files under a
// folder form one run that starts at lower_bound of "folder/", which is_folder and the listings
// rely on.
std::map<std::string, std::string> &files()
{
    static std::map<std::string, std::string> all;
    return all;
}

// Folders made by make_folders, which count as folders even with no file under them. Only
// memory_clear empties this set.
std::set<std::string> &made_folders()
{
    static std::set<std::string> all;
    return all;
}

// Files whose bytes are still where the reader finds them (with their
// sizes), and files whose bytes came through it.
std::map<std::string, unsigned long long> &unread()
{
    static std::map<std::string, unsigned long long> all;
    return all;
}

std::set<std::string> &read_through_reader()
{
    static std::set<std::string> all;
    return all;
}

// Fetches an unread file's bytes on its first memory_get. While it is null, unread files cannot be
// opened.
bool (*reader)(const std::string &, std::string &) = nullptr;

// Called by replace_file with the path after the old bytes are checked and backed up, before the
// new bytes go in.
void (*replace_hook)(const std::string &) = nullptr;

// "a/./b/../c" is "a/c"; "." and "" are the top folder.
std::string normal(const std::string &path)
{
    std::string p = fs::path(path).lexically_normal().generic_string();
    if (p == ".")
        return "";
    // lexically_normal keeps a trailing slash ("a/b/" stays "a/b/"), so it is cut here to match
    // the stored keys; a lone "/" is kept.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

bool is_folder(const std::string &dir)
{
    if (dir.empty() || made_folders().count(dir))
        return true;
    // The slash keeps "ab/x" from making "a" a folder. With "a/b/c" stored, lower_bound("a/")
    // lands on it, so "a" is a folder.
    std::string prefix = dir + "/";
    auto it = files().lower_bound(prefix);
    return it != files().end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

void memory_put(const std::string &path, std::string bytes)
{
    // Dropping both marks makes the given bytes final: memory_get will not call the reader, and
    // memory_release_read will not empty them.
    std::string p = normal(path);
    unread().erase(p);
    read_through_reader().erase(p);
    files()[p] = std::move(bytes);
}

void memory_remove(const std::string &path)
{
    std::string p = normal(path);
    unread().erase(p);
    read_through_reader().erase(p);
    files().erase(p);
}

void memory_put_unread(const std::string &path, unsigned long long size)
{
    std::string p = normal(path);
    read_through_reader().erase(p);
    // An empty placeholder, so kind_of and the listings see the file before its bytes are fetched.
    files()[p] = std::string();
    unread()[p] = size;
}

void memory_set_reader(bool (*r)(const std::string &, std::string &)) { reader = r; }

const std::string *memory_get(const std::string &path)
{
    std::string p = normal(path);
    auto it = files().find(p);
    if (it == files().end())
        return nullptr;
    auto waiting = unread().find(p);
    if (waiting != unread().end()) {
        std::string bytes;
        // On failure the entry stays unread, so a later call asks the reader again.
        if (!reader || !reader(p, bytes))
            return nullptr;
        it->second = std::move(bytes);
        unread().erase(waiting);
        read_through_reader().insert(p);
    }
    // Points at the stored string. A later memory_put or memory_release_read on this path changes
    // what it shows.
    return &it->second;
}

void memory_release_read()
{
    // Each file fetched through the reader becomes unread again at its current size, so the next
    // memory_get fetches it anew. Swapping with an empty string also frees the memory, which
    // clear() need not do.
    for (const std::string &p : read_through_reader()) {
        std::string &bytes = files()[p];
        unread()[p] = bytes.size();
        std::string().swap(bytes);
    }
    read_through_reader().clear();
}

std::vector<std::string> memory_paths()
{
    std::vector<std::string> out;
    for (const auto &f : files())
        out.push_back(f.first);
    return out;
}

void memory_clear()
{
    files().clear();
    made_folders().clear();
    unread().clear();
    read_through_reader().clear();
}

path_kind kind_of(const std::string &path)
{
    std::string p = normal(path);
    if (p.rfind("..", 0) == 0)
        return path_kind::missing; // nothing lies above the top folder
    if (files().count(p))
        return path_kind::file;
    return is_folder(p) ? path_kind::folder : path_kind::missing;
}

bool can_open(const std::string &path) { return memory_get(path) != nullptr; }

std::string open_failure(const std::string &, int) { return "it is not among the files given"; }

bool file_size(const std::string &path, unsigned long long &size)
{
    // An unread file's size comes from the recorded number without calling the reader.
    auto waiting = unread().find(normal(path));
    if (waiting != unread().end()) {
        size = waiting->second;
        return true;
    }
    const std::string *f = memory_get(path);
    if (!f)
        return false;
    size = f->size();
    return true;
}

read_status read_file(const std::string &path, std::string &bytes, int &err)
{
    const std::string *f = memory_get(path);
    if (!f) {
        err = ENOENT;
        return read_status::cannot_open;
    }
    // A copy, so the caller's bytes do not change if the store does.
    bytes = *f;
    return read_status::ok;
}

bool write_file(const std::string &path, const std::string &bytes, std::string &)
{
    memory_put(path, bytes);
    return true;
}

// In memory, a file is put whole at once: the bytes wait in the state.
struct new_file::state {
    std::string path;
    std::string bytes;
};

new_file::new_file(const std::string &path) : s_(std::make_unique<state>())
{
    s_->path = path;
}

new_file::~new_file() = default;

void new_file::write(const std::string &bytes) { s_->bytes += bytes; }

bool new_file::commit(std::string &)
{
    // The whole file appears in one step, replacing any file or unread entry at that path.
    memory_put(s_->path, std::move(s_->bytes));
    return true;
}

// Only the bytes of the shared state are used; the path given here is ignored.
spool_file::spool_file(const std::string &) : s_(std::make_unique<new_file::state>()) {}

spool_file::~spool_file() = default;

void spool_file::write(const std::string &bytes) { s_->bytes += bytes; }

bool spool_file::copy_into(new_file &to, std::string &)
{
    to.write(s_->bytes);
    return true;
}

// One page, one run: nothing makes a file meanwhile.
bool create_file(const std::string &path, const std::string &bytes, std::string &error)
{
    // Anything already at the name, file or folder (the top folder included), stops it.
    if (kind_of(path) != path_kind::missing) {
        error = "a file by that name exists already";
        return false;
    }
    memory_put(path, bytes);
    return true;
}

bool list_folder(const std::string &dir, std::vector<std::string> &names)
{
    std::string d = normal(dir);
    if (kind_of(d) != path_kind::folder)
        return false;
    std::string prefix = d.empty() ? "" : d + "/";
    std::set<std::string> seen;
    for (auto it = files().lower_bound(prefix);
         it != files().end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        // For "a/b/c" listed under "a", rest is "b/c" and name is "b". Every file under "b" yields
        // "b" again, so seen keeps one entry.
        std::string rest = it->first.substr(prefix.size());
        std::string name = rest.substr(0, rest.find('/'));
        if (seen.insert(name).second)
            names.push_back(name);
    }
    return true;
}

bool list_files_below(const std::string &root, std::vector<std::string> &out,
                      std::vector<unreadable_path> &, std::string &error)
{
    std::string r = normal(root);
    if (kind_of(r) != path_kind::folder) {
        error = "No such file or directory";
        return false;
    }
    std::string prefix = r.empty() ? "" : r + "/";
    // Full stored paths of files at any depth. The unreadable list is left untouched, since
    // nothing here can fail to read.
    for (auto it = files().lower_bound(prefix);
         it != files().end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        out.push_back(it->first);
    return true;
}

bool make_folders(const std::string &path, std::string &error)
{
    std::string p = normal(path);
    // Only a file at this exact name blocks the folder.
    if (files().count(p)) {
        error = "not a folder";
        return false;
    }
    made_folders().insert(p);
    return true;
}

std::string backup_name(const std::string &path)
{
    std::string name = path + ".bak";
    // Tries "p.bak", then "p.bak.1" up to "p.bak.99". When "p.bak.99" exists too, i reaches 100
    // and the empty name tells the caller none is free.
    for (int i = 1; kind_of(name) != path_kind::missing; ++i) {
        if (i > 99)
            return "";
        name = path + ".bak." + std::to_string(i);
    }
    return name;
}

bool replace_file(const std::string &path, const std::string &old_bytes,
                  const std::string &new_bytes, bool keep_backup, std::string &backup,
                  std::string &error, bool)
{
    // memory_get may fetch an unread file through the reader. A file that cannot be fetched counts
    // as changed.
    const std::string *now = memory_get(path);
    if (!now || *now != old_bytes) {
        error = "it changed while syncprobe ran; nothing written";
        return false;
    }
    if (keep_backup) {
        backup = backup_name(path);
        if (backup.empty()) {
            error = "no free backup name (" + path + ".bak .. .bak.99 exist)";
            return false;
        }
        // The backup is stored before the hook runs and the new bytes go in.
        memory_put(backup, old_bytes);
    }
    if (replace_hook)
        replace_hook(path);
    memory_put(path, new_bytes);
    return true;
}

void set_replace_hook(void (*hook)(const std::string &path)) { replace_hook = hook; }

// Does nothing; the hook it is given is not kept.
void set_backup_hook(void (*)(const std::string &)) {} // one page, one run: no one else takes it

void remove_file(const std::string &path) { memory_remove(path); }

void remove_stale_temporaries(const std::string &) {}

// The page's files are its own: one run at a time by nature.
struct file_lock::state {};
file_lock::file_lock() : s_(std::make_unique<state>()) {}
file_lock::~file_lock() = default;
// Always held, and nothing is recorded, so repeated takes succeed too.
file_lock::outcome file_lock::take(const std::string &, std::string &) { return outcome::held; }
