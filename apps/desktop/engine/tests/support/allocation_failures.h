#pragma once
// Allocation failures on demand: while armed on a thread, the allocation that
// brings that thread's countdown to zero throws std::bad_alloc instead. Other
// threads allocate as usual. Include it in one source file of a test
// executable: it replaces the global operator new and delete.

#include <cstdlib>
#include <new>

namespace quorvane_test {

inline thread_local long t_allocations_left = -1;  // -1: disarmed
inline thread_local bool t_allocation_failed = false;

}  // namespace quorvane_test

void* operator new(std::size_t size) {
  if (quorvane_test::t_allocations_left == 0) {
    quorvane_test::t_allocations_left = -1;
    quorvane_test::t_allocation_failed = true;
    throw std::bad_alloc();
  }
  if (quorvane_test::t_allocations_left > 0) --quorvane_test::t_allocations_left;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The replacements pair malloc with free; GCC cannot see that they match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
