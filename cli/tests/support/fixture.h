// The bytes of a file among the program's test fixtures.
#pragma once
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;

inline std::string fixture_path(const std::string &name)
{
    return std::string(CLI_FIXTURES) + "/" + name;
}

inline bytes fixture_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
