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
