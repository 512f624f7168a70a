#pragma once
// What the watcher tells its handler, and on which thread.
//
// The handler is only ever called on the watcher's own thread: what the
// start's walk finds on the caller's thread waits, and is delivered first
// once that thread runs. A folder that cannot be watched is told once,
// however many walks meet it.

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/watcher.h"

namespace quorvane::platform {

class Reports {
 public:
  explicit Reports(WatchHandler handler) : m_handler(std::move(handler)) {}

  void deliver(WatchResult result);
  void created(const std::filesystem::path& path);
  /// Tells that `dir`, and what is below it, is not watched; once per folder.
  void cannot_watch(const std::filesystem::path& dir, std::string reason);

  /// Called on the watcher's thread as it starts: delivers what waited.
  void on_thread();

 private:
  WatchHandler m_handler;
  std::vector<WatchResult> m_waiting;
  bool m_on_thread = false;
  std::unordered_set<std::string> m_told;
};

}  // namespace quorvane::platform
