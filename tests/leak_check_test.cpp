// The sanitizer build of the tests runs with LeakSanitizer, so a song that
// forgets a block fails the test that made it. This disabled test leaks on
// purpose: .ci/run runs it alone and requires LeakSanitizer to report it,
// which proves the leak check is awake rather than silently off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

void *volatile leaked;

TEST(LeakCheck, DISABLED_ADeliberateLeakIsReported)
{
    leaked = malloc(4096);
    ASSERT_NE(leaked, nullptr);
    memset(leaked, 1, 4096);
    leaked = nullptr;
}

} // namespace
