#include "batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

void run_in_order(size_t n, int jobs, const std::function<void(size_t)> &work,
                  const std::function<void(size_t)> &done,
                  const std::function<std::string(size_t)> &name, bool progress,
                  const std::vector<std::string> &kinds,
                  const std::function<size_t(size_t)> &kind_of)
{
    std::mutex m;
    std::condition_variable cv;
    std::vector<char> finished(n, 0);
    size_t finished_count = 0;
    std::vector<size_t> of_kind(kinds.size(), 0);
    std::atomic<size_t> next{0};
    // The first failure that escapes work or done: no song is begun after
    // it, and it is thrown again on the calling thread once every thread
    // has stopped (an exception left on a thread, or a thread left running,
    // would end the program with no word).
    std::exception_ptr failure;
    std::atomic<bool> stop{false};
    auto fail = [&](std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(m);
        if (!failure)
            failure = e;
        stop = true;
        cv.notify_one();
    };

    auto worker = [&]() {
        while (!stop) {
            size_t i = next++;
            if (i >= n)
                return;
            size_t kind = 0;
            try {
                work(i);
                kind = kind_of ? kind_of(i) : 0;
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            std::lock_guard<std::mutex> lock(m);
            if (kind < of_kind.size())
                ++of_kind[kind];
            finished[i] = 1;
            ++finished_count;
            cv.notify_one();
        }
    };
    size_t threads = std::min(static_cast<size_t>(std::max(jobs, 1)), n);
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t)
        pool.emplace_back(worker);

    auto draw = [&](size_t count, size_t shown) {
        if (!progress)
            return;
        const int width = 30;
        int filled = n ? static_cast<int>(count * width / n) : width;
        std::string label = shown < n ? name(shown) : "";
        std::string tally;
        for (size_t k = 0; k < kinds.size(); ++k)
            tally += (k ? ", " : " (") + std::to_string(of_kind[k]) + " " + kinds[k] + (k + 1 == kinds.size() ? ")" : "");
        if (label.size() > 40)
            label = "..." + label.substr(label.size() - 37);
        // Through std::cerr, which on a Windows console writes UTF-16 (names in
        // Japanese), not through the C runtime.
        std::cerr << "\r\033[K[" << std::string(filled, '#') << std::string(width - filled, ' ')
                  << "] " << count << "/" << n << tally << " " << label << std::flush;
    };
    auto clear = [&]() {
        if (progress) {
            std::cerr << "\r\033[K" << std::flush;
        }
    };

    size_t printed = 0;
    std::unique_lock<std::mutex> lock(m);
    while (printed < n && !failure) {
        size_t seen = finished_count;
        draw(seen, printed);
        // Wake for every song finished, to keep the bar moving.
        cv.wait(lock, [&]() { return finished[printed] || finished_count != seen || failure; });
        while (printed < n && finished[printed] && !failure) {
            lock.unlock();
            clear();
            try {
                done(printed);
            } catch (...) {
                fail(std::current_exception());
            }
            lock.lock();
            ++printed;
        }
    }
    lock.unlock();
    clear();
    for (std::thread &t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}
