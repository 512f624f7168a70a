#pragma once
// The uploader's managed state: one instance for the application's life.
//
// The two mutexes are independent and never held together; neither is held
// across network, file or upload work. The watcher lock is held while an old
// watcher stops (its thread is joined), which is safe because the watcher's
// handler only ever takes the `seen` lock.

#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/watcher.h"

namespace quorvane_lib {

struct AppState {
  struct ActiveWatcher {
    std::mutex mutex;
    std::optional<quorvane::platform::Watcher> watcher;
  };
  struct QueuedPaths {
    std::mutex mutex;
    std::set<std::string> paths;  // compared byte for byte, as the watcher reports them
  };

  ActiveWatcher watcher;
  QueuedPaths seen;
};

}  // namespace quorvane_lib
