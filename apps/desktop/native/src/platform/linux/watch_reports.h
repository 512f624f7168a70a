#pragma once
// What the watcher tells its handler, and on which thread.
//
// The handler is only ever called on the watcher's own thread: what the
// start's walk finds on the caller's thread waits, and is delivered first
// once that thread runs. A folder that cannot be watched is told once,
// however many walks meet it.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/watcher.h"

namespace quorvane::platform {

/// Why the watched folder is not watched any more, when it left its path.
inline constexpr std::string_view kRootLeft = "the folder was moved, renamed or removed";

class Reports {
 public:
  explicit Reports(WatchHandler handler) : m_handler(std::move(handler)) {}

  void deliver(WatchResult result);
  void created(const std::filesystem::path& path);
  /// Tells that `dir`, and what is below it, is not watched; once per folder.
  void cannot_watch(const std::filesystem::path& dir, std::string reason);
  /// `dir` is fine again: should it fail anew, that is told too.
  void forget(const std::filesystem::path& dir) { m_told.erase(dir.native()); }

  /// `dir` could not be watched for the system's limit on watches. Told
  /// once per walk in one report for all such folders, rather than one
  /// each: under the first, with how many there are.
  void over_limit(const std::filesystem::path& dir);
  /// Ends a walk: tells what it left over the limit.
  void end_walk();

  /// Called on the watcher's thread as it starts: delivers what waited.
  void on_thread();

 private:
  WatchHandler m_handler;
  std::vector<WatchResult> m_waiting;
  bool m_on_thread = false;
  std::unordered_set<std::string> m_told;
  std::unordered_set<std::string> m_over_limit;
  std::filesystem::path m_first_over_limit;
  bool m_over_limit_untold = false;
};

}  // namespace quorvane::platform
