#include "platform/common/worker.h"

#include <system_error>

namespace quorvane::platform::detail {

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

Result<void> SerialWorker::post(std::function<void()> job) {
  std::lock_guard lock(m_mutex);
  if (!m_thread.joinable()) {
    try {
      m_thread = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
      return fail("failed to spawn thread");
    }
  }
  m_jobs.push_back(std::move(job));
  m_wake.notify_one();
  return {};
}

void SerialWorker::loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
    if (m_jobs.empty()) return;  // stopping, and nothing is left to run
    std::function<void()> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
    }
    job = nullptr;  // whatever the job holds (its Reply) goes before the next one starts
    lock.lock();
  }
}

}  // namespace quorvane::platform::detail
