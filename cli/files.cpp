/*
 * File access over std::filesystem and POSIX calls: telling what a path is, reading and writing
 * whole files, listing and making folders, and replacing a file. replace_file reads the target
 * again and compares it with the bytes the caller saw. It then writes the new bytes to a temporary
 * beside it with the old mode, keeps the old file under the name backup_name picks when asked,
 * renames the temporary over it and syncs the folder. Failures come back as false with a reason,
 * or as a read_status with an errno.
 */
#include "files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string errno_text() { return std::strerror(errno); }

} // namespace

path_kind kind_of(const std::string &path)
{
    std::error_code ec;
    // status follows links and reports failure through ec with a status that exists() rejects, so
    // an unreadable path counts as missing, like a broken link.
    fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st))
        return path_kind::missing;
    if (fs::is_directory(st))
        return path_kind::folder;
    return fs::is_regular_file(st) ? path_kind::file : path_kind::other;
}

bool can_open(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

read_status read_file(const std::string &path, std::string &bytes, int &err)
{
    // Cleared first, so that an errno left by an earlier call is not reported for this open.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err = errno;
        return read_status::cannot_open;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        err = errno;
        return read_status::cannot_read;
    }
    return read_status::ok;
}

bool write_file(const std::string &path, const std::string &bytes, std::string &error)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = errno_text();
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int saved = errno;
    // fclose is checked even after a good fwrite, since buffered bytes reach the file there;
    // fwrite's errno was saved first so that the close cannot overwrite the reason.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        error = std::strerror(saved ? saved : errno);
        return false;
    }
    return true;
}

bool list_folder(const std::string &dir, std::vector<std::string> &names)
{
    std::error_code ec;
    // Names are appended to what `names` already holds; on an error it keeps those read so far and
    // false comes back.
    fs::directory_iterator it(dir.empty() ? "." : dir, ec), end;
    for (; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return !ec;
}

bool list_files_below(const std::string &root, std::vector<std::string> &out,
                      std::string &error)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            error = ec.message();
            return false;
        }
        // A failing type check only skips the entry; it does not end the walk.
        std::error_code e2;
        if (it->is_regular_file(e2))
            out.push_back(it->path().string());
    }
    return true;
}

bool make_folders(const std::string &path, std::string &error)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    // Success is judged by the folder being there, so a folder that already exists passes.
    if (fs::is_directory(path))
        return true;
    error = ec ? ec.message() : "not a folder";
    return false;
}

std::string backup_name(const std::string &path)
{
    std::error_code ec;
    std::string name = path + ".bak";
    // symlink_status, so a dangling link still counts as taken; tries .bak, then .bak.1 up to
    // .bak.99, and gives "" once all hundred are taken.
    for (int i = 1; fs::symlink_status(name, ec).type() != fs::file_type::not_found; ++i) {
        if (i > 99)
            return "";
        name = path + ".bak." + std::to_string(i);
    }
    return name;
}

bool replace_file(const std::string &path, const std::string &old_bytes,
                  const std::string &new_bytes, bool keep_backup, std::string &backup,
                  std::string &error)
{
    backup.clear();
    std::error_code ec;
    // Through a symbolic link, the file it points to is the one replaced.
    std::string target = fs::is_symlink(path, ec) ? fs::canonical(path, ec).string() : path;
    if (ec) {
        error = "cannot follow the link: " + ec.message();
        return false;
    }
    std::string now;
    int err = 0;
    if (read_file(target, now, err) != read_status::ok) {
        error = "cannot read it again: " + std::string(std::strerror(err));
        return false;
    }
    // The file must still hold exactly the bytes the caller read before, or nothing is written.
    if (now != old_bytes) {
        error = "it changed while syncprobe ran; nothing written";
        return false;
    }
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) {
        error = "cannot stat it: " + errno_text();
        return false;
    }

    fs::path dir = fs::path(target).parent_path();
    std::string tmp = (dir.empty() ? fs::path(".") : dir) /
                      ("." + fs::path(target).filename().string() + ".syncprobe-XXXXXX");
    // mkstemp rewrites the XXXXXX in place, so it needs a writable, NUL-ended copy; tmp then takes
    // the name it made.
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a temporary file beside it: " + errno_text();
        return false;
    }
    tmp = name.data();
    bool ok = true;
    size_t done = 0;
    while (ok && done < new_bytes.size()) {
        ssize_t w = write(fd, new_bytes.data() + done, new_bytes.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            ok = false;
        else
            done += static_cast<size_t>(w);
    }
    if (ok)
        ok = fchmod(fd, st.st_mode & 07777) == 0 && fsync(fd) == 0;
    if (!ok)
        error = "cannot write the new file: " + errno_text();
    // A close error counts only when nothing failed earlier, so the first reason is kept.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = "cannot write the new file: " + errno_text();
    }
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }

    if (keep_backup) {
        backup = backup_name(target);
        if (backup.empty()) {
            error = "no free backup name (" + target + ".bak .. .bak.99 exist)";
            unlink(tmp.c_str());
            return false;
        }
        // A hard link keeps the old bytes under the backup name without
        // copying them; where links are not allowed, copy.
        if (link(target.c_str(), backup.c_str()) != 0 &&
            !fs::copy_file(target, backup, fs::copy_options::none, ec)) {
            error = "cannot make the backup " + backup + ": " +
                    (ec ? ec.message() : errno_text());
            unlink(tmp.c_str());
            backup.clear();
            return false;
        }
    }
    // The rename replaces the name in one step, so readers see the whole old or the whole new
    // file; on failure the temporary and the backup just made are removed.
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        error = "cannot replace it: " + errno_text();
        unlink(tmp.c_str());
        if (!backup.empty())
            unlink(backup.c_str());
        backup.clear();
        return false;
    }
    // Syncing the folder makes the rename itself last; a failure here is ignored.
    int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}
