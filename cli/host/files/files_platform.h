// What each system does its own way in the file layer: files_posix.cpp and
// files_windows.cpp define these; files.cpp holds the rest (the steps of a
// safe replace, the names of temporaries and backups) and calls them.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace platform {

// stdio's fopen for a UTF-8 path.
std::FILE *open_stdio(const std::string &path, const char *mode);

// What tells two names of one folder apart from two folders (device and
// inode, volume and file index), links followed.
bool folder_identity(const std::string &path, std::pair<unsigned long long, unsigned long long> &id,
                     std::error_code &ec);

unsigned long process_id();
// Whether the process is surely over (not merely out of our sight).
bool process_gone(unsigned long pid);
// Removes a file, if it is there; for cleaning up, so it says nothing.
void remove_quietly(const std::string &path);
// Arranges that the temporaries held (files.cpp's held_temporary_path) are
// removed when the process is stopped from outside (a signal, Ctrl+C).
void install_cleanup();

// Creates the file `path` for writing and reading back, only when no file
// has that name (`taken` tells when one had). Null with the system's reason
// otherwise.
std::FILE *create_new(const std::string &path, bool &taken, std::string &error);
// Writes what `f` holds through to the disk and closes it (closed also on
// failure). False with the system's reason.
bool flush_to_disk(std::FILE *f, std::string &error);
// Puts the file `tmp` in the place of `path` in one step, replacing the file
// that had the name. False with the system's reason; `tmp` then stays.
bool rename_over(const std::string &tmp, const std::string &path, std::string &error);

// A file about to be replaced, open, with what was read from it.
class original_file {
public:
    virtual ~original_file() = default;
    std::string bytes;              // as read now
    unsigned long long links = 1;   // hard links
    std::string read_only;          // why it counts as read-only; empty when it does not

    // Creates the file `tmp`, which must not exist (`taken` tells when it
    // did), with `bytes` and this file's attributes, flushed to the disk.
    // False with a reason otherwise, and `tmp` then does not exist.
    virtual bool write_beside(const std::string &tmp, const std::string &bytes,
                              const std::string &what, bool &taken, std::string &error) = 0;
    // The last look: still the same file, untouched, holding `old_bytes`.
    virtual bool unchanged(const std::string &old_bytes) = 0;
    // Puts `tmp` in the file's place in one step. `force` writes over a
    // read-only file (which stays read-only).
    virtual bool replace_with(const std::string &tmp, bool force, std::string &error) = 0;
};

// Opens and reads the file at `path` (no link to follow). Null with a reason
// when it cannot be.
std::unique_ptr<original_file> open_original(const std::string &path, std::string &error);

// Gives the finished temporary `tmp` the name `name` when that is free.
// `taken` tells when it was not.
bool name_backup(const std::string &tmp, const std::string &name, bool &taken, std::string &error);

// Gives the file `tmp` the name `name` when no file has it (`taken` tells
// when one had); `tmp` may stay behind (a hard link). False with the
// system's reason otherwise.
bool give_name(const std::string &tmp, const std::string &name, bool &taken, std::string &reason);

} // namespace platform

// The paths of the temporaries being written, for the cleanup: slot `i`
// holds one, or null. Safe to read from a signal handler.
constexpr int HELD_SLOTS = 64;
const char *held_temporary_path(int slot);
