// The file layer on POSIX systems: temporaries removed on the signals that
// can be caught, owner, group, mode and extended attributes (which hold the
// ACLs) kept, and the new file renamed over the old one.
#include "files/files_platform.h"
#include "files/files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ, SIGHUP};

extern "C" void remove_temporaries_and_die(int sig)
{
    for (int i = 0; i < HELD_SLOTS; ++i)
        if (const char *path = held_temporary_path(i))
            unlink(path);
    // The signal is blocked while this runs: once it returns, the default
    // action ends the process as it would have without us.
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string reason(int err)
{
    if (err == ENOSPC)
        return "no space left on the device";
    if (err == EFBIG)
        return "the file is larger than this process may write";
    return std::strerror(err);
}

// 0, or the errno of the failure.
int write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? errno : ENOSPC;
        done += static_cast<size_t>(w);
    }
    return 0;
}

int read_all(int fd, std::string &bytes)
{
    bytes.clear();
    char buf[65536];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return errno;
        if (r == 0)
            return 0;
        bytes.append(buf, static_cast<size_t>(r));
    }
}

// Gives `to` the owner, group, mode and extended attributes (ACLs among
// them) of `from`. False with a reason when one of them cannot be kept.
bool keep_attributes(int from, const struct stat &st, int to, std::string &error)
{
    struct stat now {};
    if (fstat(to, &now) != 0) {
        error = reason(errno);
        return false;
    }
    if ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) &&
        fchown(to, st.st_uid, st.st_gid) != 0) {
        error = "cannot keep its owner and group (user " + std::to_string(st.st_uid) +
                ", group " + std::to_string(st.st_gid) + "): " + reason(errno) +
                "; kept as it is, so that who may read it stays the same";
        return false;
    }
    if (fchmod(to, st.st_mode & 07777) != 0) {
        error = "cannot keep its permissions: " + reason(errno);
        return false;
    }
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0 && (errno == ENOTSUP || errno == ENOSYS))
        return true; // the file system has none
    std::vector<char> names(size > 0 ? static_cast<size_t>(size) : 0);
    if (size > 0)
        size = flistxattr(from, names.data(), names.size());
    if (size < 0) {
        error = "cannot read its extended attributes: " + reason(errno);
        return false;
    }
    for (size_t at = 0; at < static_cast<size_t>(size);) {
        const char *name = names.data() + at;
        at += std::strlen(name) + 1;
        ssize_t n = fgetxattr(from, name, nullptr, 0);
        std::vector<char> value(n > 0 ? static_cast<size_t>(n) : 0);
        if (n > 0)
            n = fgetxattr(from, name, value.data(), value.size());
        if (n < 0 || fsetxattr(to, name, value.data(), static_cast<size_t>(n), 0) != 0) {
            error = std::string("cannot keep its extended attribute ") + name + ": " +
                    reason(errno) + "; kept as it is, so that who may read it stays the same";
            return false;
        }
    }
    return true;
}

bool same_identity(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

class posix_original : public platform::original_file {
public:
    posix_original(const std::string &path, int fd) : path_(path), fd_(fd) {}
    ~posix_original() override { close(fd_); }

    bool read(std::string &error)
    {
        if (fstat(fd_, &st_) != 0 || read_all(fd_, bytes) != 0) {
            error = "cannot read it again: " + reason(errno);
            return false;
        }
        links = st_.st_nlink;
        if ((st_.st_mode & 0222) == 0) {
            char mode[16];
            std::snprintf(mode, sizeof mode, "mode %04o", static_cast<unsigned>(st_.st_mode & 07777));
            read_only = mode;
        }
        return true;
    }

    bool write_beside(const std::string &tmp, const std::string &content, const std::string &what,
                      bool &taken, std::string &error) override
    {
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            taken = errno == EEXIST;
            error = "cannot create a temporary file for " + what + " beside it: " + reason(errno);
            return false;
        }
        int err = write_all(fd, content);
        if (err != 0)
            error = "cannot write " + what + ": " + reason(err);
        else if (!keep_attributes(fd_, st_, fd, error))
            err = -1;
        else if (fsync(fd) != 0)
            error = "cannot write " + what + ": " + reason(err = errno);
        if (close(fd) != 0 && err == 0)
            error = "cannot write " + what + ": " + reason(err = errno);
        if (err != 0)
            unlink(tmp.c_str());
        return err == 0;
    }

    bool unchanged(const std::string &old_bytes) override
    {
        struct stat later {};
        std::string again;
        int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        bool same = fd >= 0 && fstat(fd, &later) == 0 && same_identity(st_, later) &&
                    read_all(fd, again) == 0 && again == old_bytes;
        if (fd >= 0)
            close(fd);
        return same;
    }

    bool replace_with(const std::string &tmp, bool, std::string &error) override
    {
        if (rename(tmp.c_str(), path_.c_str()) != 0) {
            error = "cannot replace it: " + reason(errno);
            return false;
        }
        std::filesystem::path dir = std::filesystem::path(path_).parent_path();
        int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
        return true;
    }

private:
    std::string path_;
    int fd_;
    struct stat st_ {};
};

} // namespace

std::string open_failure(const std::string &, int err)
{
    return err ? std::strerror(err) : "the system gave no reason";
}

namespace platform {

std::FILE *open_stdio(const std::string &path, const char *mode)
{
    return std::fopen(path.c_str(), mode);
}

bool folder_identity(const std::string &path, std::pair<unsigned long long, unsigned long long> &id,
                     std::error_code &ec)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    return true;
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

bool process_gone(unsigned long pid)
{
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void remove_quietly(const std::string &path) { unlink(path.c_str()); }

// Catches the signals that end the process, where they are not ignored or
// handled already: checked on every replace, cheap next to the writes.
void install_cleanup()
{
    for (int sig : CLEANUP_SIGNALS) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
            old.sa_handler != SIG_DFL)
            continue; // ignored by whoever started us, or ours already: keep it so
        struct sigaction sa {};
        sa.sa_handler = remove_temporaries_and_die;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

std::unique_ptr<original_file> open_original(const std::string &path, std::string &error)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read it again: " + reason(errno);
        return nullptr;
    }
    auto file = std::make_unique<posix_original>(path, fd);
    if (!file->read(error))
        return nullptr;
    return file;
}

bool name_backup(const std::string &tmp, const std::string &name, bool &taken, std::string &error)
{
    // A hard link never takes a name that exists; where there are none, a
    // rename to the name found free a moment ago.
    if (link(tmp.c_str(), name.c_str()) == 0)
        return true;
    if (errno != EEXIST && rename(tmp.c_str(), name.c_str()) == 0)
        return true;
    taken = errno == EEXIST;
    error = "cannot make the backup " + name + ": " + reason(errno);
    return false;
}

std::FILE *create_new(const std::string &path, bool &taken, std::string &error)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    std::FILE *f = fd < 0 ? nullptr : fdopen(fd, "w+b");
    if (!f) {
        taken = errno == EEXIST;
        error = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
            unlink(path.c_str());
        }
    }
    return f;
}

bool flush_to_disk(std::FILE *f, std::string &error)
{
    int err = std::fflush(f) != 0 || fsync(fileno(f)) != 0 ? errno : 0;
    if (std::fclose(f) != 0 && err == 0)
        err = errno;
    if (err != 0)
        error = std::strerror(err);
    return err == 0;
}

bool rename_over(const std::string &tmp, const std::string &path, std::string &error)
{
    // The bytes are on the disk already: whatever becomes of the rename, the
    // name holds the old file or the new one.
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool give_name(const std::string &tmp, const std::string &name, bool &taken, std::string &why)
{
    // A hard link never takes a name that exists. Where the file system has
    // none, the name is first made ours, empty, and the temporary renamed
    // over it.
    if (link(tmp.c_str(), name.c_str()) == 0)
        return true;
    int err = errno;
    if (err != EEXIST && (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP)) {
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            if (rename(tmp.c_str(), name.c_str()) == 0)
                return true;
            err = errno;
            unlink(name.c_str());
        } else {
            err = errno;
        }
    }
    taken = err == EEXIST;
    why = reason(err);
    return false;
}

} // namespace platform

// flock: the lock goes with the descriptor, closed when the process ends.
struct file_lock::state {
    int fd = -1;
};

file_lock::file_lock() : s_(std::make_unique<state>()) {}

file_lock::~file_lock()
{
    if (s_->fd >= 0)
        close(s_->fd);
}

file_lock::outcome file_lock::take(const std::string &path, std::string &error)
{
    if (s_->fd >= 0)
        return outcome::held;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = reason(errno);
        return outcome::failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        if (err == EWOULDBLOCK)
            return outcome::in_use;
        error = reason(err);
        return outcome::failed;
    }
    s_->fd = fd;
    return outcome::held;
}
