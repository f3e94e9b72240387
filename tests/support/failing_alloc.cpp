/*
 * Steers the malloc, calloc and realloc wrappers that the test executable is linked with, so that
 * chosen allocations return null. Every wrapped call goes through should_fail, which counts the
 * attempt and checks it against the shared state that fail_after, fail_larger_than and reset set.
 * A refused call never reaches the real allocator.
 */
#include "failing_alloc.h"

#include <cstdint>
#include <cstdlib>

extern "C" {
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);
void *__real_realloc(void *, size_t);
}

namespace {
long g_attempts = 0;
long g_fail_at = -1;        // attempt number that fails; -1: none
bool g_fail_all_after = false;
size_t g_size_limit = SIZE_MAX;

bool should_fail(size_t bytes)
{
    // The counter advances on every attempt, including those refused for size, so attempts()
    // counts them too.
    long n = g_attempts++;
    if (bytes > g_size_limit)
        return true;
    if (g_fail_at < 0)
        return false;
    // With fail_after(2), attempts 0 and 1 succeed and attempt 2 fails; with all_after set, 3 and
    // later fail as well.
    return n == g_fail_at || (g_fail_all_after && n > g_fail_at);
}
} // namespace

namespace failing_alloc {
void fail_after(long ok, bool all_after)
{
    g_attempts = 0;
    g_fail_at = ok;
    g_fail_all_after = all_after;
}
void fail_larger_than(size_t bytes) { g_size_limit = bytes; }
void reset()
{
    g_attempts = 0;
    g_fail_at = -1;
    g_fail_all_after = false;
    g_size_limit = SIZE_MAX;
}
long attempts() { return g_attempts; }
} // namespace failing_alloc

extern "C" {
void *__wrap_malloc(size_t bytes)
{
    return should_fail(bytes) ? nullptr : __real_malloc(bytes);
}
void *__wrap_calloc(size_t n, size_t size)
{
    // A product that would overflow counts as SIZE_MAX, so any size limit refuses it; size 0 skips
    // the division.
    size_t bytes = size != 0 && n > SIZE_MAX / size ? SIZE_MAX : n * size;
    return should_fail(bytes) ? nullptr : __real_calloc(n, size);
}
void *__wrap_realloc(void *p, size_t bytes)
{
    return should_fail(bytes) ? nullptr : __real_realloc(p, bytes);
}
}
