// Pack mode: finding the simfiles below a folder and measuring many songs
// at once.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Every simfile below `root`, sorted. A folder holding both .ssc and .sm
// files is read from its .ssc files only, as the games do. Returns false
// with a reason when the folder cannot be read.
bool find_simfiles(const std::string &root, std::vector<std::string> &out, std::string &error);

// Runs work(i) for every i below n on `jobs` threads and calls done(i) on
// the calling thread in order 0, 1, ... as soon as each result is ready.
// With `progress`, a bar on standard error shows how far it is, labelled
// by name(i).
void run_in_order(size_t n, int jobs, const std::function<void(size_t)> &work,
                  const std::function<void(size_t)> &done,
                  const std::function<std::string(size_t)> &name, bool progress);
