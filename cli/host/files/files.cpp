// The file layer's common part: everything std::filesystem does the same way
// everywhere, and the steps of replacing a file safely. What each system
// does its own way is in files_posix.cpp or files_windows.cpp.
#include "files/files.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "files/files_platform.h"
#include "text/paths.h"

namespace fs = std::filesystem;

namespace {

// The temporaries being written, for the cleanup on a signal: fixed slots
// of ready-made paths, so that a signal handler only reads memory.
constexpr size_t SLOT_BYTES = 4096;
char slot_path[HELD_SLOTS][SLOT_BYTES];
std::atomic<int> slot_state[HELD_SLOTS]; // 0 free, 1 being filled, 2 holds a temporary

void (*replace_hook)(const std::string &) = nullptr;
void (*backup_hook)(const std::string &) = nullptr;

const char CHANGED[] = "it changed while syncprobe ran; nothing written";

// "song.sm.bak", then "song.sm.bak.1" .. "song.sm.bak.99".
constexpr int BACKUP_NAMES = 100;
std::string nth_backup_name(const std::string &path, int i)
{
    return path + ".bak" + (i ? "." + std::to_string(i) : "");
}

// A temporary removed when this goes, or by the cleanup when the process is
// stopped meanwhile, until release() is called.
class held_temporary {
public:
    held_temporary() = default;
    ~held_temporary() { remove(); }
    held_temporary(const held_temporary &) = delete;
    held_temporary &operator=(const held_temporary &) = delete;
    const std::string &path() const { return path_; }
    // Holds `path`, which is about to be created.
    void hold(const std::string &path)
    {
        remove();
        path_ = path;
        if (path.size() >= SLOT_BYTES)
            return;
        for (int i = 0; i < HELD_SLOTS; ++i) {
            int expected = 0;
            if (slot_state[i].compare_exchange_strong(expected, 1)) {
                std::memcpy(slot_path[i], path.c_str(), path.size() + 1);
                slot_state[i].store(2);
                slot_ = i;
                return;
            }
        }
    }
    // The file is gone or renamed: nothing to clean up any more.
    void release()
    {
        if (slot_ >= 0)
            slot_state[slot_].store(0);
        slot_ = -1;
        path_.clear();
    }
    void remove()
    {
        if (!path_.empty())
            platform::remove_quietly(path_);
        release();
    }

private:
    std::string path_;
    int slot_ = -1;
};

const char *const TEMPORARY_MARK = ".syncprobe-";

// ".NAME.syncprobe-": the temporaries of NAME begin so. A long NAME is cut
// (at a whole character) so that the temporary's name, with the process id
// and a counter after it, stays within the 255 bytes a file name may have.
std::string temporary_prefix(const std::string &target)
{
    const size_t longest = 200;
    std::string name = utf8_of(fs_path(target).filename());
    if (name.size() > longest) {
        size_t cut = longest;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        name = name.substr(0, cut) + "~";
    }
    return "." + name + TEMPORARY_MARK;
}

enum class claimed { made, failed, no_free_name };

// Holds a new temporary beside `target`, named after this process, made by
// `create(path, taken)`: true when it made the file, or false with `taken`
// when the name was already another's (the next name is tried then).
template <class Create>
claimed claim_temporary(const std::string &target, held_temporary &held, Create create)
{
    static std::atomic<unsigned> counter{0};
    fs::path dir = fs_path(target).parent_path();
    for (int tries = 0; tries < 100; ++tries) {
        held.hold(utf8_of((dir.empty() ? fs::path(".") : dir) /
                          fs_path(temporary_prefix(target) +
                                  std::to_string(platform::process_id()) + "-" +
                                  std::to_string(counter++) + ".tmp")));
        bool taken = false;
        if (create(held.path(), taken))
            return claimed::made;
        held.release(); // not ours
        if (!taken)
            return claimed::failed;
    }
    return claimed::no_free_name;
}

// Writes `bytes` into a new temporary beside `target` with the attributes
// of `from`.
bool write_temporary(platform::original_file &from, const std::string &target,
                     const std::string &bytes, const std::string &what, held_temporary &held,
                     std::string &error)
{
    claimed c = claim_temporary(target, held, [&](const std::string &path, bool &taken) {
        return from.write_beside(path, bytes, what, taken, error);
    });
    if (c == claimed::no_free_name)
        error = "cannot create a temporary file for " + what + " beside it: no free name";
    return c == claimed::made;
}

} // namespace

const char *held_temporary_path(int slot)
{
    return slot >= 0 && slot < HELD_SLOTS && slot_state[slot].load() == 2 ? slot_path[slot]
                                                                          : nullptr;
}

path_kind kind_of(const std::string &path)
{
    std::error_code ec;
    fs::file_status st = fs::status(fs_path(path), ec);
    if (!fs::exists(st))
        return path_kind::missing;
    if (fs::is_directory(st))
        return path_kind::folder;
    return fs::is_regular_file(st) ? path_kind::file : path_kind::other;
}

bool can_open(const std::string &path)
{
    std::ifstream in(fs_path(path), std::ios::binary);
    return static_cast<bool>(in);
}

bool file_size(const std::string &path, unsigned long long &size)
{
    std::error_code ec;
    std::uintmax_t n = fs::file_size(fs_path(path), ec);
    if (ec)
        return false;
    size = n;
    return true;
}

read_status read_file(const std::string &path, std::string &bytes, int &err)
{
    bytes.clear();
    if (kind_of(path) == path_kind::other) {
        // A FIFO waits for a writer, a device may never end: neither is opened.
        err = 0;
        return read_status::not_regular;
    }
    errno = 0;
    std::FILE *f = platform::open_stdio(path, "rb");
    if (!f) {
        err = errno;
        return read_status::cannot_open;
    }
    // Room for the whole file at once, as large as it says it is: grown as
    // it is read, a string would take up to twice the file.
    unsigned long long expected = 0;
    if (file_size(path, expected) && expected < bytes.max_size() / 2)
        bytes.reserve(static_cast<size_t>(expected) + 1);
    // stdio, not a stream: a read error (such as /proc/self/mem gives) is a
    // status here, not an exception.
    for (size_t n = 1; n > 0;) {
        size_t at = bytes.size();
        size_t room = bytes.capacity() > at ? bytes.capacity() - at : 65536;
        bytes.resize(at + room);
        n = std::fread(&bytes[at], 1, room, f);
        bytes.resize(at + n);
    }
    bool failed = std::ferror(f) != 0;
    err = errno;
    std::fclose(f);
    return failed ? read_status::cannot_read : read_status::ok;
}

bool write_file(const std::string &path, const std::string &bytes, std::string &error)
{
    new_file file(path);
    file.write(bytes);
    return file.commit(error);
}

// A temporary of this process beside a file, open for writing; the first
// failure is kept, and what comes after it is not done.
struct new_file::state {
    std::string target;   // the name the file takes
    held_temporary held;  // the temporary
    std::FILE *f = nullptr;
    std::string error;

    explicit state(const std::string &path)
    {
        std::error_code ec;
        target = path;
        if (fs::is_symlink(fs_path(path), ec)) {
            fs::path to = fs::canonical(fs_path(path), ec);
            if (!ec)
                target = utf8_of(to);
        }
        platform::install_cleanup();
        claimed c = claim_temporary(target, held, [&](const std::string &path, bool &taken) {
            f = platform::create_new(path, taken, error);
            return f != nullptr;
        });
        if (c == claimed::no_free_name)
            error = "no free name for a temporary file beside it";
    }
    ~state()
    {
        if (f)
            std::fclose(f);
    }
    void write(const char *data, size_t size)
    {
        if (!f || !error.empty() || size == 0)
            return;
        errno = 0;
        if (std::fwrite(data, 1, size, f) != size)
            error = errno ? std::strerror(errno) : "the system gave no reason";
    }
};

new_file::new_file(const std::string &path) : s_(std::make_unique<state>(path)) {}

new_file::~new_file() = default; // the temporary goes with the state, unless committed

void new_file::write(const std::string &bytes) { s_->write(bytes.data(), bytes.size()); }

bool new_file::commit(std::string &error)
{
    if (s_->f && s_->error.empty()) {
        std::FILE *f = s_->f;
        s_->f = nullptr;
        if (platform::flush_to_disk(f, s_->error) &&
            platform::rename_over(s_->held.path(), s_->target, s_->error)) {
            s_->held.release();
            return true;
        }
    }
    error = s_->error;
    s_->held.remove();
    return false;
}

spool_file::spool_file(const std::string &path) : s_(std::make_unique<new_file::state>(path)) {}

spool_file::~spool_file() = default;

void spool_file::write(const std::string &bytes) { s_->write(bytes.data(), bytes.size()); }

bool spool_file::copy_into(new_file &to, std::string &error)
{
    std::FILE *f = s_->f;
    if (f && s_->error.empty()) {
        if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0)
            s_->error = std::strerror(errno);
        std::string chunk;
        while (s_->error.empty()) {
            chunk.resize(1 << 20);
            size_t n = std::fread(&chunk[0], 1, chunk.size(), f);
            if (n == 0) {
                if (std::ferror(f))
                    s_->error = std::strerror(errno);
                break;
            }
            chunk.resize(n);
            to.write(chunk);
        }
    }
    error = s_->error;
    return error.empty();
}

bool create_file(const std::string &path, const std::string &bytes, std::string &error)
{
    const std::string taken_words = "a file by that name exists already";
    if (kind_of(path) != path_kind::missing) {
        error = taken_words;
        return false;
    }
    static std::atomic<unsigned> made{0};
    held_temporary held;
    held.hold(utf8_of(fs_path(path).parent_path() /
                      fs_path(temporary_prefix(path) + std::to_string(platform::process_id()) +
                              "-new-" + std::to_string(made++) + ".tmp")));
    if (!write_file(held.path(), bytes, error))
        return false;
    bool taken = false;
    if (!platform::give_name(held.path(), path, taken, error)) {
        if (taken)
            error = taken_words;
        return false;
    }
    return true; // `held` removes what a hard link left behind
}

bool list_folder(const std::string &dir, std::vector<std::string> &names)
{
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : fs_path(dir), ec), end;
    for (; !ec && it != end; it.increment(ec))
        names.push_back(utf8_of(it->path().filename()));
    return !ec;
}

bool list_files_below(const std::string &root, std::vector<std::string> &out,
                      std::vector<unreadable_path> &unreadable, std::string &error)
{
    // Folders are listed one at a time, so that no descriptors are held
    // while deeper ones are read. Links to folders are followed, as the
    // games do; a folder already listed (reached again through a link that
    // points back up) is not listed again.
    std::set<std::pair<unsigned long long, unsigned long long>> listed;
    std::vector<fs::path> todo{fs_path(root)};
    bool at_root = true;
    while (!todo.empty()) {
        fs::path dir = todo.back();
        todo.pop_back();
        std::pair<unsigned long long, unsigned long long> id;
        std::error_code ec;
        if (platform::folder_identity(utf8_of(dir), id, ec) && !listed.insert(id).second)
            continue;
        fs::directory_iterator it;
        if (!ec)
            it = fs::directory_iterator(dir, ec);
        if (ec) {
            if (at_root) {
                error = ec.message();
                return false;
            }
            unreadable.push_back({utf8_of(dir), ec.message()});
            continue;
        }
        at_root = false;
        std::vector<fs::path> folders;
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec)
                break;
            std::error_code e2;
            fs::file_status s = it->status(e2); // through links
            if (fs::is_directory(s))
                folders.push_back(it->path());
            else if (fs::is_regular_file(s))
                out.push_back(utf8_of(it->path()));
            else if (e2 && e2 != std::errc::no_such_file_or_directory)
                unreadable.push_back({utf8_of(it->path()), e2.message()}); // a link loop, say
        }
        if (ec)
            unreadable.push_back({utf8_of(dir), ec.message()});
        todo.insert(todo.end(), folders.rbegin(), folders.rend());
    }
    return true;
}

bool make_folders(const std::string &path, std::string &error)
{
    std::error_code ec;
    fs::create_directories(fs_path(path), ec);
    if (fs::is_directory(fs_path(path)))
        return true;
    error = ec ? ec.message() : "not a folder";
    return false;
}

std::string backup_name(const std::string &path)
{
    std::error_code ec;
    for (int i = 0; i < BACKUP_NAMES; ++i) {
        std::string name = nth_backup_name(path, i);
        if (fs::symlink_status(fs_path(name), ec).type() == fs::file_type::not_found)
            return name;
    }
    return "";
}

void set_replace_hook(void (*hook)(const std::string &path)) { replace_hook = hook; }

void set_backup_hook(void (*hook)(const std::string &name)) { backup_hook = hook; }

std::string temporary_of(const std::string &name)
{
    size_t mark = name.find(TEMPORARY_MARK);
    return name.size() > 1 && name[0] == '.' && mark != std::string::npos && mark > 1 ? name.substr(1, mark - 1)
                                                                                      : "";
}

void remove_file(const std::string &path) { platform::remove_quietly(path); }

void remove_stale_temporaries(const std::string &path)
{
    fs::path dir = fs_path(path).parent_path();
    std::vector<std::string> names;
    if (!list_folder(utf8_of(dir), names))
        return;
    std::string prefix = temporary_prefix(path);
    for (const std::string &name : names) {
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 4 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        char *stop = nullptr;
        long pid = std::strtol(name.c_str() + prefix.size(), &stop, 10);
        if (pid <= 0 || *stop != '-' || static_cast<unsigned long>(pid) == platform::process_id())
            continue;
        // Only when its process is gone: a running one is still writing it.
        if (platform::process_gone(static_cast<unsigned long>(pid)))
            platform::remove_quietly(utf8_of((dir.empty() ? fs::path(".") : dir) / fs_path(name)));
    }
}

bool replace_file(const std::string &path, const std::string &old_bytes,
                  const std::string &new_bytes, bool keep_backup, std::string &backup,
                  std::string &error, bool force)
{
    backup.clear();
    std::error_code ec;
    // Through a symbolic link, the file it points to is the one replaced.
    std::string target =
        fs::is_symlink(fs_path(path), ec) ? utf8_of(fs::canonical(fs_path(path), ec)) : path;
    if (ec) {
        error = "cannot follow the link: " + ec.message();
        return false;
    }
    std::unique_ptr<platform::original_file> file = platform::open_original(target, error);
    if (!file)
        return false;
    if (file->bytes != old_bytes) {
        error = CHANGED;
        return false;
    }
    if (file->links > 1) {
        error = "it has " + std::to_string(file->links) +
                " hard links, and replacing it would leave the other names with the old text";
        return false;
    }
    if (!file->read_only.empty() && !force) {
        error = "it is read-only (" + file->read_only + "); --force writes it anyway";
        return false;
    }

    platform::install_cleanup();
    remove_stale_temporaries(target);
    held_temporary held_new, held_old;
    if (!write_temporary(*file, target, new_bytes, "the new file", held_new, error))
        return false;
    auto give_up = [&] {
        if (!backup.empty())
            platform::remove_quietly(backup);
        backup.clear();
        return false;
    };

    if (keep_backup) {
        // The old bytes as they were read: whatever happens to the file
        // meanwhile, the backup is what this run replaced. Written aside
        // and named when whole, under a name no other run has just taken,
        // so that a backup is whole or absent.
        if (!write_temporary(*file, target, old_bytes, "the backup", held_old, error))
            return give_up();
        // Each name in turn, the first free one: a name that another run
        // takes first is passed by. When none is left there is no backup,
        // and so no replace.
        for (int i = 0; i < BACKUP_NAMES && backup.empty(); ++i) {
            std::string name = nth_backup_name(target, i);
            if (fs::symlink_status(fs_path(name), ec).type() != fs::file_type::not_found)
                continue;
            if (backup_hook)
                backup_hook(name);
            bool taken = false;
            if (platform::name_backup(held_old.path(), name, taken, error))
                backup = name;
            else if (!taken)
                return give_up();
        }
        if (backup.empty()) {
            error = "no free backup name (" + target + ".bak .. .bak.99 exist)";
            return give_up();
        }
        held_old.remove(); // gone already when it was renamed
    }

    if (replace_hook)
        replace_hook(target);
    // The last look before the replace: the same file, with the same bytes.
    if (!file->unchanged(old_bytes)) {
        error = CHANGED;
        return give_up();
    }
    if (!file->replace_with(held_new.path(), force, error))
        return give_up();
    held_new.release();
    return true;
}
