#pragma once
// A queue of blocking jobs (credential calls, update checks and downloads) run
// one after another on a thread of its own, so that they never hold up the UI
// thread and run in the order the page called them. The thread starts with the
// first job; the destructor waits for the queued jobs and joins it. An
// exception escaping a job is swallowed here, so one broken job never ends the
// process (its Reply still answers "no reply" when it is dropped).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "quorvane_cull_engine/result.h"

namespace quorvane::platform::detail {

class SerialWorker {
 public:
  SerialWorker() = default;
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  ~SerialWorker();

  /// Queues `job`; fails only when the worker thread cannot be started.
  Result<void> post(std::function<void()> job);

 private:
  void loop();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace quorvane::platform::detail
