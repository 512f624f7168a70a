#pragma once
// The asynchronous task runtime: a worker pool for command tasks, a blocking
// pool for work that waits (sockets, long sleeps, file reads) and timers.
//
// Both pools are process-wide, created on first use, and grow a thread when no
// idle one is free, so a task that blocks never starves the others; idle
// threads end after a while. Tasks run detached: nothing waits for them and
// nothing cancels them. An exception escaping a task is swallowed at the pool's
// edge so that one broken task never takes the process down.

#include <chrono>
#include <functional>

namespace quorvane_lib::runtime {

using Task = std::function<void()>;

/// Runs `task` on a worker of the asynchronous runtime.
void spawn(Task task);

/// Runs `task` on the blocking pool.
void spawn_blocking(Task task);

/// Runs `task` on a worker once `delay` has passed.
void spawn_after(std::chrono::steady_clock::duration delay, Task task);

}  // namespace quorvane_lib::runtime
