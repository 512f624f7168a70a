#include "lib/runtime.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace quorvane_lib::runtime {
namespace {

using namespace std::chrono_literals;

// Runs a task at a pool's edge: what it throws stops there.
void run_guarded(Task& task) {
  try {
    task();
  } catch (...) {
    // A failing task has already answered (or dropped) its caller.
  }
}

Pool& workers() {
  static auto* pool = new Pool(256);  // never destroyed: detached threads use it
  return *pool;
}

Pool& blocking() {
  static auto* pool = new Pool(512);
  return *pool;
}

Timers& timers() {
  static auto* t = new Timers(workers());
  return *t;
}

}  // namespace

quorvane::Result<void> Pool::submit(Task task) {
  std::unique_lock lock(m_mutex);
  bool queued = false;
  try {
    m_queue.push_back(std::move(task));
    queued = true;
    // An idle thread that was woken stays counted as idle until it takes the
    // lock again, so two quick submissions could both be left to it. Every idle
    // thread takes one queued task; a thread is started for each task beyond
    // them, so a task that blocks never delays one queued behind it.
    if (m_idle > 0) m_wake.notify_one();
    if (m_queue.size() > m_idle && m_threads < m_max_threads) {
      // Threads are detached: pools live for the process, and the process ends
      // while tasks may still run (closing the window ends everything).
      std::thread([this] { work(); }).detach();
      ++m_threads;
    }
    return {};
  } catch (...) {
    // Out of threads (or of memory for one): left queued, the task could wait
    // for a busy thread for as long as that one blocks, or for ever with none.
    // It goes, and is released outside the lock, since what it holds may
    // answer a caller.
    if (queued) {
      task = std::move(m_queue.back());
      m_queue.pop_back();
    }
  }
  lock.unlock();
  task = nullptr;
  return quorvane::fail("failed to spawn thread");
}

size_t Pool::idle_threads() {
  std::lock_guard lock(m_mutex);
  return m_idle;
}

void Pool::work() {
  constexpr auto kKeepAlive = 10s;
  std::unique_lock lock(m_mutex);
  for (;;) {
    ++m_idle;
    const bool woke = m_wake.wait_for(lock, kKeepAlive, [this] { return !m_queue.empty(); });
    --m_idle;
    if (!woke) {
      --m_threads;
      return;
    }
    Task task = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    run_guarded(task);
    task = nullptr;  // release captures before taking the lock again
    lock.lock();
  }
}

void Timers::add(std::chrono::steady_clock::time_point due, Task task) {
  std::lock_guard lock(m_mutex);
  m_due.push(Entry{due, m_sequence++, std::make_shared<Task>(std::move(task))});
  if (!m_started) {
    try {
      std::thread([this] { loop(); }).detach();
      m_started = true;
    } catch (...) {
      // A worker waits in the thread's place (an idle one when there is one),
      // so that what is due never waits for a later timer. With no thread to
      // be had at all, the next timer set tries again.
      m_started = m_pool.submit([this] { loop(); }).has_value();
    }
  }
  m_wake.notify_one();
}

void Timers::loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_due.empty()) {
      m_wake.wait(lock);
      continue;
    }
    const auto due = m_due.top().due;
    if (std::chrono::steady_clock::now() < due) {
      m_wake.wait_until(lock, due);
      continue;
    }
    std::shared_ptr<Task> task = m_due.top().task;
    m_due.pop();
    // Outside the lock from here: the task, and what it holds when it goes,
    // may set timers of their own.
    lock.unlock();
    if (!m_pool.submit([task] { (*task)(); })) {
      run_guarded(*task);  // no worker could be started: it runs here rather than never
    }
    task = nullptr;
    lock.lock();
  }
}

quorvane::Result<void> spawn(Task task) { return workers().submit(std::move(task)); }

quorvane::Result<void> spawn_blocking(Task task) { return blocking().submit(std::move(task)); }

void spawn_after(std::chrono::steady_clock::duration delay, Task task) {
  timers().add(std::chrono::steady_clock::now() + delay, std::move(task));
}

}  // namespace quorvane_lib::runtime
