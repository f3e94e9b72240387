// A scratch folder for files the CLI tests write.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string scratch_path(const std::string &name)
{
    // SP_TEST_TMP picks the folder when set and not empty; otherwise the fixed folder under /tmp
    // is used.
    const char *env = std::getenv("SP_TEST_TMP");
    std::filesystem::path p = std::filesystem::path(env && *env ? env : "/tmp/syncprobe-cli-tests") / name;
    // Makes the parents of a nested name such as program/stdout.123, so a caller can open the file
    // at once.
    std::filesystem::create_directories(p.parent_path());
    return p.string();
}

inline std::string read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}
