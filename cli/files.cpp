#include "files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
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

bool file_size(const std::string &path, unsigned long long &size)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    size = static_cast<unsigned long long>(st.st_size);
    return true;
}

read_status read_file(const std::string &path, std::string &bytes, int &err)
{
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
    fs::directory_iterator it(dir.empty() ? "." : dir, ec), end;
    for (; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return !ec;
}

bool list_files_below(const std::string &root, std::vector<std::string> &out,
                      std::vector<unreadable_path> &unreadable, std::string &error)
{
    // Folders are listed one at a time, so that no descriptors are held
    // while deeper ones are read. Links to folders are followed, as the
    // games do; a folder already listed (reached again through a link that
    // points back up) is not listed again.
    std::set<std::pair<dev_t, ino_t>> listed;
    std::vector<fs::path> todo{fs::path(root)};
    bool at_root = true;
    while (!todo.empty()) {
        fs::path dir = todo.back();
        todo.pop_back();
        struct stat st {};
        std::error_code ec;
        if (stat(dir.c_str(), &st) != 0) {
            ec = std::error_code(errno, std::generic_category());
        } else if (!listed.insert({st.st_dev, st.st_ino}).second) {
            continue;
        }
        fs::directory_iterator it;
        if (!ec)
            it = fs::directory_iterator(dir, ec);
        if (ec) {
            if (at_root) {
                error = ec.message();
                return false;
            }
            unreadable.push_back({dir.string(), ec.message()});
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
                out.push_back(it->path().string());
            else if (e2 && e2 != std::errc::no_such_file_or_directory)
                unreadable.push_back({it->path().string(), e2.message()}); // a link loop, say
        }
        if (ec)
            unreadable.push_back({dir.string(), ec.message()});
        todo.insert(todo.end(), folders.rbegin(), folders.rend());
    }
    return true;
}

bool make_folders(const std::string &path, std::string &error)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    if (fs::is_directory(path))
        return true;
    error = ec ? ec.message() : "not a folder";
    return false;
}

std::string backup_name(const std::string &path)
{
    std::error_code ec;
    std::string name = path + ".bak";
    for (int i = 1; fs::symlink_status(name, ec).type() != fs::file_type::not_found; ++i) {
        if (i > 99)
            return "";
        name = path + ".bak." + std::to_string(i);
    }
    return name;
}
