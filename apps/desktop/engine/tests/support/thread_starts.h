#pragma once
// Thread starts that fail on demand, for tests of what happens when the
// system is out of threads. Include it in one source file of a test
// executable: the executable's own pthread_create comes first in symbol
// lookup, so std::thread reaches it. While refusals are armed it fails with
// EAGAIN, as the C library does at the thread limit; otherwise it hands over
// to the C library's.
//
// A refusal counts thread starts from every thread of the process: arm it
// only where the starts it meets are known, and check how many it refused,
// so that a start that never came (a task that found an idle thread) fails
// the test rather than leaving it to test nothing.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace quorvane_test {

struct ThreadStarts {
  std::atomic<int> allowed{0};  // starts let through before the refusals
  std::atomic<int> refusing{0};
  std::atomic<int> refused{0};
};

inline ThreadStarts g_thread_starts;

/// Lets the next `allowed` thread starts (from any thread) through, then
/// refuses the `count` after them, until stopped or destroyed; a test that
/// stops early on a failed assertion leaves nothing armed for the next.
class RefusedThreadStarts {
 public:
  explicit RefusedThreadStarts(int count, int allowed = 0) {
    g_thread_starts.refused = 0;
    g_thread_starts.allowed = allowed;
    g_thread_starts.refusing = count;
  }
  ~RefusedThreadStarts() { stop(); }
  RefusedThreadStarts(const RefusedThreadStarts&) = delete;
  RefusedThreadStarts& operator=(const RefusedThreadStarts&) = delete;

  /// Ends refusing; answers how many starts were refused.
  int stop() {
    g_thread_starts.refusing = 0;
    g_thread_starts.allowed = 0;
    return g_thread_starts.refused.exchange(0);
  }
};

}  // namespace quorvane_test

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
  auto& starts = quorvane_test::g_thread_starts;
  if (starts.refusing.load() > 0) {
    if (starts.allowed.fetch_sub(1) <= 0 && starts.refusing.fetch_sub(1) > 0) {
      ++starts.refused;
      return EAGAIN;
    }
  }
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return create(thread, attr, start, arg);
}
