/*
 * Passes results to the handler or queues them until `on_thread` runs; sets of folder paths drop
 * repeats, and `over_limit` only records what `end_walk` then tells in one report.
 */
#include "platform/linux/watch_reports.h"

#include <utility>

namespace quorvane::platform {

void Reports::deliver(WatchResult result) {
  if (!m_on_thread) {
    m_waiting.push_back(std::move(result));
    return;
  }
  try {
    m_handler(std::move(result));
  } catch (...) {
    // The handler's failures are its own; the watch goes on.
  }
}

void Reports::created(const std::filesystem::path& path) {
  deliver(WatchEvent{WatchEvent::Kind::create, {path}});
}

void Reports::cannot_watch(const std::filesystem::path& dir, std::string reason) {
  if (!m_told.insert(dir.native()).second) return;
  deliver(tl::unexpected(WatchError{WatchError::Kind::unwatched, dir, std::move(reason)}));
}

void Reports::over_limit(const std::filesystem::path& dir) {
  // A folder already counted leaves the flag alone, so a walk that meets no new one tells nothing.
  if (!m_over_limit.insert(dir.native()).second) return;
  if (m_over_limit.size() == 1) m_first_over_limit = dir;
  m_over_limit_untold = true;
}

void Reports::end_walk() {
  if (!std::exchange(m_over_limit_untold, false)) return;
  std::string reason = "the system's limit on watched folders is reached";
  // The count spans all walks so far: two folders, then one more in a later walk, gives 3.
  if (m_over_limit.size() > 1) reason += "; " + std::to_string(m_over_limit.size()) + " folders are not watched";
  deliver(tl::unexpected(WatchError{WatchError::Kind::unwatched, m_first_over_limit, std::move(reason)}));
}

void Reports::on_thread() {
  // Set before the loop, or `deliver` would queue each result again.
  m_on_thread = true;
  for (auto& result : std::exchange(m_waiting, {})) deliver(std::move(result));
}

}  // namespace quorvane::platform
