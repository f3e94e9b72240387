// Measuring many songs on several threads: results come in order, and a
// failure that escapes a song reaches the caller as an exception, after
// every thread has stopped, rather than ending the program.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch.h"

namespace {

std::string no_name(size_t) { return ""; }

TEST(RunInOrder, EveryResultIsDoneOnceInOrder)
{
    for (int jobs : {1, 2, 5}) {
        std::vector<int> worked(40, 0);
        std::vector<size_t> done;
        run_in_order(worked.size(), jobs, [&](size_t i) { worked[i]++; },
                     [&](size_t i) { done.push_back(i); }, no_name, false);
        EXPECT_EQ(worked, std::vector<int>(40, 1)) << jobs << " jobs";
        ASSERT_EQ(done.size(), 40u) << jobs << " jobs";
        for (size_t i = 0; i < done.size(); ++i)
            EXPECT_EQ(done[i], i) << jobs << " jobs";
    }
}

// The caller (the program's main) says "unexpected failure" for what it
// catches; a thread left running, or an exception thrown on one, would end
// the program with no word instead. On one thread, no song is begun after
// the failure.
TEST(RunInOrder, AFailureReachesTheCallerAfterTheThreadsStop)
{
    struct odd_failure {}; // not a std::exception
    enum where { in_work, in_done };
    for (where w : {in_work, in_done}) {
        for (int jobs : {1, 3}) {
            std::atomic<size_t> begun{0};
            auto work = [&](size_t i) {
                ++begun;
                if (w == in_work && i == 3)
                    throw odd_failure();
            };
            auto done = [&](size_t i) {
                if (w == in_done && i == 3)
                    throw std::runtime_error("no room for the report");
            };
            bool thrown = false;
            try {
                run_in_order(1000, jobs, work, done, no_name, false);
            } catch (const odd_failure &) {
                thrown = w == in_work;
            } catch (const std::runtime_error &e) {
                thrown = w == in_done && std::string(e.what()) == "no room for the report";
            }
            EXPECT_TRUE(thrown) << (w == in_work ? "work" : "done") << ", " << jobs << " jobs";
            if (w == in_work && jobs == 1) {
                EXPECT_EQ(begun.load(), 4u) << "songs begun after the failure";
            }
        }
    }
}

} // namespace
