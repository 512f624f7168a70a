#pragma once
// The uploader's managed state: one instance for the application's life.
//
// The two mutexes are independent and never held together; neither is held
// across network, file or upload work. The watcher lock is held while an old
// watcher stops (its thread is joined), which is safe because the watcher's
// handler only ever takes the `seen` lock (and, below it, a photo's own).

#include <memory>
#include <mutex>
#include <optional>

#include "lib/watched_photos.h"
#include "platform/watcher.h"

namespace quorvane_lib {

struct AppState {
  struct ActiveWatcher {
    std::mutex mutex;
    std::optional<quorvane::platform::Watcher> watcher;
  };
  struct Seen {
    std::mutex mutex;
    // The photos queued since the start, where each is now as far as the
    // watch has told, and by their files.
    WatchedPhotos photos;
  };

  ActiveWatcher watcher;
  // Shared with the photos on their way, which mark how their uploads
  // ended from threads that nothing waits for.
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
};

}  // namespace quorvane_lib
