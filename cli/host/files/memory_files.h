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

// Forgets one file (none of that path: nothing happens).
void memory_remove(const std::string &path);

// The file's bytes, or null when there is no such file.
const std::string *memory_get(const std::string &path);

// Every file, sorted by path.
std::vector<std::string> memory_paths();

// Forgets every file.
void memory_clear();

// A file whose size is known now and whose bytes are read only when
// something reads it, through the reader below: a page's pack stays where
// the browser keeps it, and only the song being measured is in memory.
void memory_put_unread(const std::string &path, unsigned long long size);

// How an unread file's bytes are read; false when they cannot be (the file
// then cannot be opened).
void memory_set_reader(bool (*reader)(const std::string &path, std::string &bytes));

// Lets go of the bytes of every file read through the reader; they are read
// again when next needed. Files put or written keep theirs.
void memory_release_read();
