#pragma once
// The asynchronous task runtime: a worker pool for command tasks, a blocking
// pool for work that waits (sockets, long sleeps, file reads) and timers.
//
// The process's two pools and its timers are created on first use (Pool and
// Timers are open for tests to make their own). Pools grow a thread when no
// idle one is free for a queued task, so a task that blocks never starves the
// others; idle threads end after a while. Tasks run detached: nothing waits
// for them and nothing cancels them. An exception escaping a task is swallowed
// at the pool's edge so that one broken task never takes the process down.
// When the system cannot start the thread a task needs, the task is not kept:
// submitting it fails, and the caller answers for the work it stood for.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

#include "quorvane_cull_engine/result.h"

namespace quorvane_lib::runtime {

using Task = std::function<void()>;

/// A pool that starts a thread whenever queued tasks outnumber idle threads,
/// up to `max_threads`; beyond that tasks wait in order. Idle threads end
/// after a while. Pools live for the process.
class Pool {
 public:
  explicit Pool(size_t max_threads) : m_max_threads(max_threads) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  /// Queues `task`; fails with "failed to spawn thread", the task dropped
  /// unrun, when it needs a new thread and none can be started.
  quorvane::Result<void> submit(Task task);

  /// How many of its threads wait for work now.
  size_t idle_threads();

 private:
  void work();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Task> m_queue;
  size_t m_threads = 0;
  size_t m_idle = 0;
  const size_t m_max_threads;
};

/// Hands each task to a worker of `pool` once its time has come. A thread of
/// the timers' own waits for the deadlines; when none can be started, a worker
/// of `pool` waits in its place, and with no thread to be had at all the next
/// timer set tries again. Timers live for the process.
class Timers {
 public:
  explicit Timers(Pool& pool) : m_pool(pool) {}
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  /// Runs `task` on a worker once `due` has passed (on the timers' thread
  /// itself when no worker can be started, rather than not at all).
  void add(std::chrono::steady_clock::time_point due, Task task);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point due;
    uint64_t sequence;           // keeps equal deadlines in submission order
    std::shared_ptr<Task> task;  // shared, so that it stays here when no worker takes it
    bool operator>(const Entry& other) const {
      return due != other.due ? due > other.due : sequence > other.sequence;
    }
  };

  void loop();

  Pool& m_pool;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> m_due;
  uint64_t m_sequence = 0;
  bool m_started = false;
};

/// Runs `task` on a worker of the asynchronous runtime; fails as Pool::submit.
quorvane::Result<void> spawn(Task task);

/// Runs `task` on the blocking pool; fails as Pool::submit.
quorvane::Result<void> spawn_blocking(Task task);

/// Runs `task` on a worker once `delay` has passed, as Timers::add.
void spawn_after(std::chrono::steady_clock::duration delay, Task task);

}  // namespace quorvane_lib::runtime
