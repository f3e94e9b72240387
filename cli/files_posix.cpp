// Replacing a file safely on POSIX systems: temporaries named after the
// process and removed on the signals that can be caught, owner, group and
// extended attributes kept, and a last check just before the rename.
#include "files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The temporaries being written, for the signal handler: fixed slots of
// ready-made paths, so that the handler only reads memory and unlinks.
constexpr int SLOTS = 64;
constexpr size_t SLOT_BYTES = 4096;
char slot_path[SLOTS][SLOT_BYTES];
std::atomic<int> slot_state[SLOTS]; // 0 free, 1 being filled, 2 holds a temporary

void (*replace_hook)(const std::string &) = nullptr;

const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ, SIGHUP};

extern "C" void remove_temporaries_and_die(int sig)
{
    for (int i = 0; i < SLOTS; ++i)
        if (slot_state[i].load() == 2)
            unlink(slot_path[i]);
    // The signal is blocked while this runs: once it returns, the default
    // action ends the process as it would have without us.
    signal(sig, SIG_DFL);
    raise(sig);
}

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

// A temporary the signal handler removes until release() is called.
class held_temporary {
public:
    explicit held_temporary(const std::string &path) : path_(path)
    {
        if (path.size() >= SLOT_BYTES)
            return;
        for (int i = 0; i < SLOTS; ++i) {
            int expected = 0;
            if (slot_state[i].compare_exchange_strong(expected, 1)) {
                std::memcpy(slot_path[i], path.c_str(), path.size() + 1);
                slot_state[i].store(2);
                slot_ = i;
                return;
            }
        }
    }
    ~held_temporary() { remove(); }
    held_temporary(const held_temporary &) = delete;
    held_temporary &operator=(const held_temporary &) = delete;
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
            unlink(path_.c_str());
        release();
    }

private:
    std::string path_;
    int slot_ = -1;
};

std::string reason(int err)
{
    if (err == ENOSPC)
        return "no space left on the device";
    if (err == EFBIG)
        return "the file is larger than this process may write";
    return std::strerror(err);
}

std::string temporary_prefix(const std::string &target)
{
    return "." + fs::path(target).filename().string() + ".syncprobe-";
}

// Creates a new, empty temporary beside `target` named after this process.
int create_temporary(const std::string &target, std::string &tmp)
{
    static std::atomic<unsigned> counter{0};
    fs::path dir = fs::path(target).parent_path();
    for (int tries = 0; tries < 100; ++tries) {
        tmp = ((dir.empty() ? fs::path(".") : dir) /
               (temporary_prefix(target) + std::to_string(getpid()) + "-" +
                std::to_string(counter++) + ".tmp"))
                  .string();
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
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

// Writes `bytes` into a new temporary beside `target` with the attributes
// of the open file `from`, synced. False with a reason on failure (nothing
// is then left behind).
bool write_temporary(const std::string &target, const std::string &bytes, int from,
                     const struct stat &st, const std::string &what, held_temporary *&held,
                     std::string &tmp, std::string &error)
{
    int fd = create_temporary(target, tmp);
    if (fd < 0) {
        error = "cannot create a temporary file for " + what + " beside it: " + reason(errno);
        return false;
    }
    held = new held_temporary(tmp);
    int err = write_all(fd, bytes);
    if (err != 0)
        error = "cannot write " + what + ": " + reason(err);
    else if (!keep_attributes(from, st, fd, error))
        err = -1;
    else if (fsync(fd) != 0)
        error = "cannot write " + what + ": " + reason(err = errno);
    if (close(fd) != 0 && err == 0)
        error = "cannot write " + what + ": " + reason(err = errno);
    if (err != 0) {
        delete held;
        held = nullptr;
        return false;
    }
    return true;
}

bool same_identity(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

const char CHANGED[] = "it changed while syncprobe ran; nothing written";

} // namespace

void set_replace_hook(void (*hook)(const std::string &path)) { replace_hook = hook; }

void remove_stale_temporaries(const std::string &path)
{
    fs::path dir = fs::path(path).parent_path();
    std::vector<std::string> names;
    if (!list_folder(dir.string(), names))
        return;
    std::string prefix = temporary_prefix(path);
    for (const std::string &name : names) {
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 4 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        char *stop = nullptr;
        long pid = std::strtol(name.c_str() + prefix.size(), &stop, 10);
        if (pid <= 0 || *stop != '-' || pid == getpid())
            continue;
        // Only when its process is gone: a running one is still writing it.
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            unlink(((dir.empty() ? fs::path(".") : dir) / name).c_str());
    }
}

bool replace_file(const std::string &path, const std::string &old_bytes,
                  const std::string &new_bytes, bool keep_backup, std::string &backup,
                  std::string &error, bool force)
{
    backup.clear();
    std::error_code ec;
    // Through a symbolic link, the file it points to is the one replaced.
    std::string target = fs::is_symlink(path, ec) ? fs::canonical(path, ec).string() : path;
    if (ec) {
        error = "cannot follow the link: " + ec.message();
        return false;
    }
    int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read it again: " + reason(errno);
        return false;
    }
    struct file_closer {
        int fd;
        ~file_closer() { close(fd); }
    } closer{fd};
    struct stat st {};
    std::string now;
    if (fstat(fd, &st) != 0 || read_all(fd, now) != 0) {
        error = "cannot read it again: " + reason(errno);
        return false;
    }
    if (now != old_bytes) {
        error = CHANGED;
        return false;
    }
    if (st.st_nlink > 1) {
        error = "it has " + std::to_string(st.st_nlink) +
                " hard links, and replacing it would leave the other names with the old text";
        return false;
    }
    if ((st.st_mode & 0222) == 0 && !force) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = std::string("it is read-only (mode ") + mode + "); --force writes it anyway";
        return false;
    }

    install_cleanup();
    remove_stale_temporaries(target);
    held_temporary *held_new = nullptr, *held_old = nullptr;
    std::string tmp, tmp_old;
    if (!write_temporary(target, new_bytes, fd, st, "the new file", held_new, tmp, error))
        return false;
    auto give_up = [&] {
        delete held_new;
        delete held_old;
        if (!backup.empty())
            unlink(backup.c_str());
        backup.clear();
        return false;
    };

    if (keep_backup) {
        // The old bytes as they were read: whatever happens to the file
        // meanwhile, the backup is what this run replaced. Written aside
        // and linked under a free name, so that a backup is whole or absent
        // and never takes a name another run has just taken.
        if (!write_temporary(target, old_bytes, fd, st, "the backup", held_old, tmp_old, error))
            return give_up();
        for (int tries = 0; tries < 100 && backup.empty(); ++tries) {
            std::string name = backup_name(target);
            if (name.empty()) {
                error = "no free backup name (" + target + ".bak .. .bak.99 exist)";
                return give_up();
            }
            if (link(tmp_old.c_str(), name.c_str()) == 0)
                backup = name;
            else if (errno != EEXIST && rename(tmp_old.c_str(), name.c_str()) == 0)
                backup = name; // no hard links here: the name was free a moment ago
            else if (errno != EEXIST) {
                error = "cannot make the backup " + name + ": " + reason(errno);
                return give_up();
            }
        }
        delete held_old;
        held_old = nullptr;
    }

    if (replace_hook)
        replace_hook(target);
    // The last look before the rename: the same file, with the same bytes.
    struct stat later {};
    std::string again;
    int fd2 = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = fd2 >= 0 && fstat(fd2, &later) == 0 && same_identity(st, later) &&
                read_all(fd2, again) == 0 && again == old_bytes;
    if (fd2 >= 0)
        close(fd2);
    if (!same) {
        error = CHANGED;
        return give_up();
    }
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        error = "cannot replace it: " + reason(errno);
        return give_up();
    }
    held_new->release();
    delete held_new;
    fs::path dir = fs::path(target).parent_path();
    int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}
