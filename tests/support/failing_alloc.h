// Makes the library's heap allocations fail on demand. The test executable
// is linked with malloc, calloc and realloc wrapped; these calls steer the
// wrappers. Only allocations made from code linked into the test executable
// (the library's objects, the tests) are seen; the C++ runtime's own are not.
#pragma once
#include <cstddef>

namespace failing_alloc {

// From now on, let `ok` allocations succeed and fail the one after; with
// `all_after` set, every later one fails too.
void fail_after(long ok, bool all_after = false);
// Fail every allocation of more than `bytes` bytes.
void fail_larger_than(size_t bytes);
// Stop failing and reset the counter.
void reset();
// Allocations attempted since the last fail_after/reset.
long attempts();

// Where the C++ runtime is linked into the test program (the Windows build,
// linked statically), its operator new calls the wrapped malloc too, so a
// test whose own code allocates while failures are armed gets bad_alloc
// instead of reaching the library's path. Such tests skip themselves there.
#ifdef _WIN32
#define SKIP_WHERE_THE_RUNTIME_IS_WRAPPED()                                                     \
    GTEST_SKIP() << "the C++ runtime is linked in here, and its operator new fails with the "  \
                    "wrapped malloc"
#else
#define SKIP_WHERE_THE_RUNTIME_IS_WRAPPED() (void)0
#endif

// Arms a failure for one scope.
struct Scope {
    Scope(long ok, bool all_after = false) { fail_after(ok, all_after); }
    ~Scope() { reset(); }
};

} // namespace failing_alloc
