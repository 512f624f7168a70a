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

void Reports::on_thread() {
  m_on_thread = true;
  for (auto& result : std::exchange(m_waiting, {})) deliver(std::move(result));
}

}  // namespace quorvane::platform
