// A scratch folder for files the CLI tests write.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string scratch_path(const std::string &name)
{
    const char *env = std::getenv("SP_TEST_TMP");
    std::filesystem::path p = std::filesystem::path(env && *env ? env : "/tmp/syncprobe-cli-tests") / name;
    std::filesystem::create_directories(p.parent_path());
    return p.string();
}
