#pragma once
// The uploader's managed state: one instance for the application's life.
//
// The two mutexes are independent and never held together; neither is held
// across network, file or upload work. The watcher lock is held while an old
// watcher stops (its thread is joined), which is safe because the watcher's
// handler only ever takes the `seen` lock (and, below it, a photo's own).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/watcher.h"

namespace quorvane_lib {

struct QueuedUpload;  // one photo from the event that found it to the end of its upload (uploader.cpp)

struct AppState {
  struct ActiveWatcher {
    std::mutex mutex;
    std::optional<quorvane::platform::Watcher> watcher;
  };
  struct QueuedPaths {
    std::mutex mutex;
    // The photos queued since the start, by the path where each is now as
    // far as the watch has told; compared byte for byte, as the watcher
    // reports them.
    std::map<std::string, std::shared_ptr<QueuedUpload>> paths;
  };

  ActiveWatcher watcher;
  QueuedPaths seen;
};

}  // namespace quorvane_lib
