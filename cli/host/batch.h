// Measuring many songs at once, with their results shown in order.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Runs work(i) for every i below n on `jobs` threads and calls done(i) on
// the calling thread in order 0, 1, ... as soon as each result is ready.
// With `progress`, a bar on standard error shows how far it is, labelled
// by name(i). With `kinds`, it also counts the results finished of each
// kind, kind_of(i) being the index of result i's kind among them (called
// once, after work(i)): "3 unchanged, 1 measured". An exception that
// escapes work or done stops the run: no song is begun after it, and it is
// thrown to the caller once every thread has stopped.
void run_in_order(size_t n, int jobs, const std::function<void(size_t)> &work,
                  const std::function<void(size_t)> &done,
                  const std::function<std::string(size_t)> &name, bool progress,
                  const std::vector<std::string> &kinds = {},
                  const std::function<size_t(size_t)> &kind_of = nullptr);
