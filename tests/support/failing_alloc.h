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

// Arms a failure for one scope.
struct Scope {
    Scope(long ok, bool all_after = false) { fail_after(ok, all_after); }
    ~Scope() { reset(); }
};

} // namespace failing_alloc
