#pragma once
// The native side's hold on the open cull folder.

#include <memory>
#include <mutex>

namespace quorvane_lib::cull {

struct Session;

/// Managed for the application's life: one mutex around the open session
/// (none until the first folder opens).
struct CullState {
  std::mutex mutex;
  std::shared_ptr<Session> session;
};

}  // namespace quorvane_lib::cull
