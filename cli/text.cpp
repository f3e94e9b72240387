/*
 * Small text helpers: a whitespace test, trimming, case changes, and a file's extension in lower
 * case.
 */
#include "text.h"

#include <cctype>
#include <filesystem>

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim(const std::string &s)
{
    // Trims the same four characters is_space accepts; input of only those gives an empty string.
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string lower(std::string s)
{
    // Cast to unsigned char first, since tolower on a negative char is undefined.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower_extension(const std::string &path)
{
    // Only the name is looked at; nothing on disk is touched.
    return lower(std::filesystem::path(path).extension().string());
}
