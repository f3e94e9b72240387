// The file layer (files.h) kept in memory, for a host without a file
// system of its own: the browser page hands over the files the user gave,
// with their relative paths, and reads back what --apply wrote. Paths are
// relative, '/'-separated; "" is the top folder, and a folder is there
// when a file lies below it.
#pragma once
#include <string>
#include <vector>

// Puts a file (replacing one of the same path).
void memory_put(const std::string &path, std::string bytes);

// The file's bytes, or null when there is no such file.
const std::string *memory_get(const std::string &path);

// Every file, sorted by path.
std::vector<std::string> memory_paths();

// Forgets every file.
void memory_clear();
