// The file system, and the only part of the program that touches it:
// reading and writing whole files, listing folders, and replacing a file
// safely with a backup. Everything else works on bytes in memory.
#pragma once
#include <memory>
#include <string>
#include <vector>

// What a path names, following symbolic links.
enum class path_kind { missing, file, folder, other };
path_kind kind_of(const std::string &path);

// Whether the file can be opened for reading.
bool can_open(const std::string &path);

// Why the file at `path` could not be opened for reading, in words; `err`
// is the errno that read_file gave.
std::string open_failure(const std::string &path, int err);

// The size in bytes of the file at `path` (links followed). Returns false
// when it cannot be found out (no such file, or no permission to look).
bool file_size(const std::string &path, unsigned long long &size);

enum class read_status {
    ok,
    cannot_open, // `err` holds the errno of the failed open
    cannot_read, // opened, but reading failed part way (`err` then holds its errno)
    not_regular, // a FIFO, a device or the like: not opened at all
};

// The whole file in `bytes`.
read_status read_file(const std::string &path, std::string &bytes, int &err);

// Writes the file whole, as new_file does: `path` holds its old bytes (or
// nothing) until it holds all of `bytes`. On failure returns false with the
// system's reason in `error`, and `path` is as it was.
bool write_file(const std::string &path, const std::string &bytes, std::string &error);

// A file written piece by piece that takes its name only when whole: the
// bytes go into a temporary beside `path` (removed if the process is stopped
// meanwhile), and commit() puts it in the place of whatever `path` names in
// one step, so that a reader finds the old file or the new one, never a part
// of it. Through a symbolic link, the file it points to is the one replaced.
// Dropped without commit(), or after any failure, the temporary is removed
// and the old file is untouched.
class new_file {
public:
    explicit new_file(const std::string &path);
    ~new_file();
    new_file(const new_file &) = delete;
    new_file &operator=(const new_file &) = delete;
    // Appends `bytes`. After a failure it does nothing: commit() says why.
    void write(const std::string &bytes);
    // The bytes on the disk, under the name. False with the reason of the
    // first failure (creating, writing, flushing or renaming).
    bool commit(std::string &error);

    struct state;

private:
    std::unique_ptr<state> s_;
};

// Bytes set aside on the disk rather than in memory, in a temporary beside
// `path` removed when this goes: written, then copied whole into a new_file.
class spool_file {
public:
    explicit spool_file(const std::string &path);
    ~spool_file();
    spool_file(const spool_file &) = delete;
    spool_file &operator=(const spool_file &) = delete;
    // Appends `bytes`. After a failure it does nothing: copy_into() says why.
    void write(const std::string &bytes);
    // Appends everything written to `to`. False with the reason when
    // something could not be written or read back.
    bool copy_into(new_file &to, std::string &error);

private:
    std::unique_ptr<new_file::state> s_;
};

// Creates the file at `path` holding `bytes`, never over a file that has
// that name: the bytes go whole into a temporary beside it, which then takes
// the name in one step that fails when the name is taken (by a file made
// meanwhile too). So the file is whole or absent. On failure returns false
// with the reason ("a file by that name exists already", or the system's).
bool create_file(const std::string &path, const std::string &bytes, std::string &error);

// The names of the entries of a folder ("" means the current folder), in the
// order the system lists them. Returns false when it cannot be listed.
bool list_folder(const std::string &dir, std::vector<std::string> &names);

struct unreadable_path {
    std::string path;
    std::string reason; // the system's
};

// Every regular file below `root`, links to files and folders followed
// (each folder listed once, so links that point back up end). Folders and
// entries that cannot be read are put in `unreadable`. Returns false with a
// reason when `root` itself cannot be listed.
bool list_files_below(const std::string &root, std::vector<std::string> &out,
                      std::vector<unreadable_path> &unreadable, std::string &error);

// Creates the folder and its parents as needed. Returns false with the
// system's reason when it is not a folder afterwards.
bool make_folders(const std::string &path, std::string &error);

// The backup name used for `path`: "path.bak", or "path.bak.N" when that is
// taken. Empty when 1 .. 99 are taken too.
std::string backup_name(const std::string &path);

// Replaces the file at `path`, whose bytes were `old_bytes` when read, by
// `new_bytes`: written to a temporary file beside it (named after the
// process, same mode, owner, group and extended attributes, which carry the
// ACLs; synced), then renamed over it. With `keep_backup` the old bytes are
// kept as backup_name(path), written the same safe way, and reported in
// `backup`. Nothing changes when the file no longer holds `old_bytes`
// (checked when it is read and again just before the rename, by identity and
// content), when its owner, group or attributes cannot be kept, when it has
// more than one hard link, or when it is read-only and `force` is false.
// On failure returns false with a reason; the file is then untouched.
bool replace_file(const std::string &path, const std::string &old_bytes,
                  const std::string &new_bytes, bool keep_backup, std::string &backup,
                  std::string &error, bool force = false);

// For tests: called by replace_file with the file's path once the new file
// and the backup are ready, just before the last check and the rename.
// Null to stop.
void set_replace_hook(void (*hook)(const std::string &path));

// For tests: called by replace_file with each backup name it is about to
// take, just before it takes it (another run may take it first). Null to
// stop.
void set_backup_hook(void (*hook)(const std::string &name));

// Removes the file at `path` if it is there; for cleaning up, so it says
// nothing when it cannot.
void remove_file(const std::string &path);

// A lock on a file, held by this process until the lock goes (or the
// process ends, however it ends), so that two runs do not write one place
// at once. The file is made when missing and left in place afterwards:
// removed, a third run could lock a new file of the same name while a
// second still waits on the old one.
class file_lock {
public:
    file_lock();
    ~file_lock();
    file_lock(const file_lock &) = delete;
    file_lock &operator=(const file_lock &) = delete;
    enum class outcome { held, in_use, failed };
    // Takes the lock on `path` without waiting: in_use when another process
    // holds it; failed with the system's reason in `error` when the file
    // cannot be made or locked.
    outcome take(const std::string &path, std::string &error);

    struct state;

private:
    std::unique_ptr<state> s_;
};

// Removes the temporary files that replace_file left beside `path` in runs
// that are over (never one whose process is still running).
void remove_stale_temporaries(const std::string &path);

// The name of the file whose temporary (written beside it) a file name is,
// "" when the name is no temporary of ours.
std::string temporary_of(const std::string &name);
