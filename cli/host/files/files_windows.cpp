// The file layer on Windows: UTF-8 paths opened as UTF-16, the new file put
// in place with ReplaceFileW, which keeps the old file's ACLs, creation time
// and streams (its attributes are given back after), and a file held open by
// another program reported as such, with nothing changed. POSIX owners,
// groups, modes and extended attributes do not apply here.
#include "files/files_platform.h"
#include "files/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "text/paths.h"

namespace {

std::wstring wide(const std::string &utf8) { return fs_path(utf8).wstring(); }

std::string narrow(const wchar_t *text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return "";
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

const char OPEN_ELSEWHERE[] =
    "it is open in another program, which keeps it from being replaced; close it there and "
    "run again (nothing written)";

// The system's text for an error, without its closing period and line end.
std::string reason(DWORD err)
{
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
        return OPEN_ELSEWHERE;
    if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL)
        return "no space left on the device";
    wchar_t *text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, err, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out = n && text ? narrow(text) : "";
    if (text)
        LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.' ||
                            out.back() == ' '))
        out.pop_back();
    return out.empty() ? "system error " + std::to_string(err) : out;
}

struct handle {
    HANDLE h;
    explicit handle(HANDLE h) : h(h) {}
    ~handle()
    {
        if (ok())
            CloseHandle(h);
    }
    handle(const handle &) = delete;
    handle &operator=(const handle &) = delete;
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_existing(const std::string &path, DWORD access, DWORD share, DWORD flags = 0)
{
    return CreateFileW(wide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                       flags | FILE_ATTRIBUTE_NORMAL, nullptr);
}

// 0, or the error of the failure.
DWORD read_all(HANDLE h, std::string &bytes)
{
    bytes.clear();
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, buf, sizeof buf, &got, nullptr))
            return GetLastError();
        if (got == 0)
            return 0;
        bytes.append(buf, got);
    }
}

DWORD write_all(HANDLE h, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr))
            return GetLastError();
        if (wrote == 0)
            return ERROR_DISK_FULL;
        done += wrote;
    }
    return 0;
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow &&
           a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
           a.ftLastWriteTime.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime &&
           a.ftLastWriteTime.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime;
}

BOOL WINAPI remove_temporaries(DWORD)
{
    // Runs on a thread of its own while the process is being stopped.
    for (int i = 0; i < HELD_SLOTS; ++i) {
        const char *path = held_temporary_path(i);
        wchar_t w[4096];
        if (path && MultiByteToWideChar(CP_UTF8, 0, path, -1, w, 4096) > 0)
            DeleteFileW(w);
    }
    return FALSE; // and on to the default: the process ends
}

class windows_original : public platform::original_file {
public:
    explicit windows_original(const std::string &path) : path_(path) {}

    bool read(std::string &error)
    {
        // Others may go on reading and writing it meanwhile; the last look
        // before the replace tells whether they did.
        handle f(open_existing(path_, GENERIC_READ, SHARE_ALL));
        DWORD err = 0;
        if (!f.ok() || !GetFileInformationByHandle(f.h, &info_) ||
            (err = read_all(f.h, bytes)) != 0) {
            error = "cannot read it again: " + reason(err ? err : GetLastError());
            return false;
        }
        links = info_.nNumberOfLinks;
        if (info_.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            read_only = "the read-only attribute";
        return true;
    }

    // The new file gets the old one's security and attributes from
    // ReplaceFileW; the backup, like any new file, those of its folder.
    bool write_beside(const std::string &tmp, const std::string &content, const std::string &what,
                      bool &taken, std::string &error) override
    {
        handle f(CreateFileW(wide(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!f.ok()) {
            DWORD err = GetLastError();
            taken = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS;
            error = "cannot create a temporary file for " + what + " beside it: " + reason(err);
            return false;
        }
        DWORD err = write_all(f.h, content);
        if (err == 0 && !FlushFileBuffers(f.h))
            err = GetLastError();
        if (err == 0) {
            CloseHandle(f.h);
            f.h = INVALID_HANDLE_VALUE;
            return true;
        }
        error = "cannot write " + what + ": " + reason(err);
        CloseHandle(f.h);
        f.h = INVALID_HANDLE_VALUE;
        DeleteFileW(wide(tmp).c_str());
        return false;
    }

    bool unchanged(const std::string &old_bytes) override
    {
        handle f(open_existing(path_, GENERIC_READ, SHARE_ALL));
        BY_HANDLE_FILE_INFORMATION later {};
        std::string again;
        return f.ok() && GetFileInformationByHandle(f.h, &later) && same_identity(info_, later) &&
               read_all(f.h, again) == 0 && again == old_bytes;
    }

    bool replace_with(const std::string &tmp, bool force, std::string &error) override
    {
        // ReplaceFileW keeps the security descriptor and the streams; the
        // attributes (hidden, system, read-only, ...) are given back here.
        const DWORD kept = info_.dwFileAttributes &
                           (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        const bool lift = force && (kept & FILE_ATTRIBUTE_READONLY);
        if (lift && !SetFileAttributesW(wide(path_).c_str(), kept & ~FILE_ATTRIBUTE_READONLY)) {
            error = "cannot lift its read-only attribute: " + reason(GetLastError());
            return false;
        }
        bool done = swap(tmp, error);
        if (done || lift)
            SetFileAttributesW(wide(path_).c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
        return done;
    }

private:
    bool swap(const std::string &tmp, std::string &error)
    {
        // A program that holds the file open without letting others delete
        // it (an editor, a game) keeps it from being replaced: asked first,
        // so that the answer is plain.
        {
            handle probe(open_existing(path_, DELETE, SHARE_ALL));
            if (!probe.ok()) {
                error = "cannot replace it: " + reason(GetLastError());
                return false;
            }
        }
        // The old file steps aside under a name of its own while the new one
        // moves in, so that whatever fails, one of the two has its name.
        const std::string aside = tmp + ".old";
        if (ReplaceFileW(wide(path_).c_str(), wide(tmp).c_str(), wide(aside).c_str(),
                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
            DeleteFileW(wide(aside).c_str());
            return true;
        }
        DWORD err = GetLastError();
        error = "cannot replace it: " + reason(err);
        if (err == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 &&
            !MoveFileExW(wide(aside).c_str(), wide(path_).c_str(), MOVEFILE_WRITE_THROUGH))
            error += "; its old text is in " + aside;
        return false;
    }

    std::string path_;
    BY_HANDLE_FILE_INFORMATION info_ {};
};

} // namespace

// The C runtime says only "permission denied" for a file another program
// holds open without sharing it: the system's own error says which.
std::string open_failure(const std::string &path, int)
{
    handle f(open_existing(path, GENERIC_READ, SHARE_ALL));
    if (f.ok())
        return "the system gave no reason";
    DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
        return "it is open in another program, which keeps others from reading it; close it there "
               "and run again";
    return reason(err);
}

namespace platform {

std::FILE *open_stdio(const std::string &path, const char *mode)
{
    return _wfopen(wide(path).c_str(), wide(mode).c_str());
}

bool folder_identity(const std::string &path, std::pair<unsigned long long, unsigned long long> &id,
                     std::error_code &ec)
{
    handle f(open_existing(path, 0, SHARE_ALL, FILE_FLAG_BACKUP_SEMANTICS));
    BY_HANDLE_FILE_INFORMATION info {};
    if (!f.ok() || !GetFileInformationByHandle(f.h, &info)) {
        ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return false;
    }
    id = {info.dwVolumeSerialNumber,
          (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

unsigned long process_id() { return GetCurrentProcessId(); }

bool process_gone(unsigned long pid)
{
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!p)
        return GetLastError() == ERROR_INVALID_PARAMETER; // no such process
    DWORD code = 0;
    bool gone = GetExitCodeProcess(p, &code) && code != STILL_ACTIVE;
    CloseHandle(p);
    return gone;
}

void remove_quietly(const std::string &path) { DeleteFileW(wide(path).c_str()); }

// Ctrl+C, Ctrl+Break and a closed console window.
void install_cleanup()
{
    static std::atomic<bool> installed{false};
    if (!installed.exchange(true))
        SetConsoleCtrlHandler(remove_temporaries, TRUE);
}

std::unique_ptr<original_file> open_original(const std::string &path, std::string &error)
{
    auto file = std::make_unique<windows_original>(path);
    if (!file->read(error))
        return nullptr;
    return file;
}

bool name_backup(const std::string &tmp, const std::string &name, bool &taken, std::string &error)
{
    // Without MOVEFILE_REPLACE_EXISTING a name that exists is never taken.
    if (MoveFileExW(wide(tmp).c_str(), wide(name).c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    DWORD err = GetLastError();
    taken = err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS;
    error = "cannot make the backup " + name + ": " + reason(err);
    return false;
}

std::FILE *create_new(const std::string &path, bool &taken, std::string &error)
{
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        taken = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS;
        error = reason(err);
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    std::FILE *f = fd < 0 ? nullptr : _fdopen(fd, "w+b");
    if (!f) {
        error = "cannot open it as a stream";
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(h);
        DeleteFileW(wide(path).c_str());
    }
    return f;
}

bool flush_to_disk(std::FILE *f, std::string &error)
{
    bool ok = std::fflush(f) == 0;
    DWORD err = ok && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))))
                    ? GetLastError()
                    : 0;
    if (!ok)
        error = std::strerror(errno);
    else if (err)
        error = reason(err);
    if (std::fclose(f) != 0 && error.empty())
        error = std::strerror(errno);
    return error.empty();
}

bool rename_over(const std::string &tmp, const std::string &path, std::string &error)
{
    if (MoveFileExW(wide(tmp).c_str(), wide(path).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = reason(GetLastError());
    return false;
}

bool give_name(const std::string &tmp, const std::string &name, bool &taken, std::string &why)
{
    // Without MOVEFILE_REPLACE_EXISTING a name that exists is never taken.
    if (MoveFileExW(wide(tmp).c_str(), wide(name).c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    DWORD err = GetLastError();
    taken = err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS;
    why = reason(err);
    return false;
}

} // namespace platform

// LockFileEx on the file's first byte: the lock goes with the handle,
// closed when the process ends.
struct file_lock::state {
    HANDLE h = INVALID_HANDLE_VALUE;
};

file_lock::file_lock() : s_(std::make_unique<state>()) {}

file_lock::~file_lock()
{
    if (s_->h != INVALID_HANDLE_VALUE)
        CloseHandle(s_->h);
}

file_lock::outcome file_lock::take(const std::string &path, std::string &error)
{
    if (s_->h != INVALID_HANDLE_VALUE)
        return outcome::held;
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = reason(GetLastError());
        return outcome::failed;
    }
    OVERLAPPED at = {};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        DWORD err = GetLastError();
        CloseHandle(h);
        if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)
            return outcome::in_use;
        error = reason(err);
        return outcome::failed;
    }
    s_->h = h;
    return outcome::held;
}
