#pragma once
// A recursive file-system watcher.
//
// `Watcher::start` watches a directory tree (new subfolders watched as they
// appear) and calls the handler on a thread of its own, one result at a time,
// per file, only for changes made after the start and with no coalescing
// delay. Files found in a folder that appears in the tree (made there, or
// moved in from outside) are reported as created, so a folder copied in whole
// is not missed; a folder moved within the tree brings no reports for what it
// holds, unless it was renamed before it could be watched (a folder made and
// at once renamed, as copy tools do): it is watched under its new name then,
// and what it holds counts as new.
//
// A rename within the tree, of a file or a folder, is one `rename` event
// with both paths, old then new; one into the tree from outside has the new
// path alone, and one out of it the old path alone, told a moment later
// (the two halves of a rename can reach the watcher apart). A file that was
// open for writing and is closed is reported as `written`.
//
// A watch stands for its folder, not for the name the folder had: a rename
// moves a watch only when its folder is found under the new name, so a
// temporary name used for one folder after another does not send one
// folder's files out under another's path, and a folder that takes a known
// name without having been watched is watched as new. What happens in a
// folder is reported where the folder is when the watcher comes to it:
// under its new path if it was renamed in between.
//
// A folder that cannot be watched or read (no permission, too many open
// files, an input/output error) is told once as an `unwatched` error, and
// the rest of the tree is watched on; a folder that is gone before it could
// be watched is no failure. Folders left unwatched by the system's limit on
// watches are told together, under the first, with their number. Should
// reading the system's events fail for good, the root is told as unwatched
// and the watch ends. The root (or a folder above it) moved, renamed or
// removed while watching is told as unwatched too, again each time it
// leaves its path, and so is a drive of the tree that is unmounted.
//
// When the system loses events (its queue overflowed), the handler gets a
// `lost` error and the tree is read anew from disk: watches take their
// folders' present paths, folders that appeared are watched and reported
// like those made, watches of folders that left the tree end, and files
// changed since the start are reported as created (again, for some). A
// watch whose root is no longer at its path is told as such instead.
//
// Other threads can wait for the watch to catch up with the file system
// (`WatchSync`): for what was waiting to be read when they asked, and for a
// folder read anew from disk, where the events cannot tell what happened.
//
// The root may be a symbolic link; links inside the tree are reported like
// any entry but never followed, so the watch never leaves the tree.
//
// `stop()` and the destructor return after the last handler call, without
// waiting for a walk of the tree to end; calling either from the handler is a
// programming error.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvane_cull_engine/result.h"

namespace quorvane::platform {

struct WatchEvent {
  enum class Kind {
    create,
    rename,
    written,  // a file opened for writing was closed: its writer is done with it
    other,
  };
  Kind kind = Kind::other;
  // For a rename: the old path and the new, in that order, or the one of
  // them inside the tree.
  std::vector<std::filesystem::path> paths;
};

struct WatchError {
  enum class Kind {
    unwatched,  // `folder` and everything below it are not watched (any more)
    lost,       // events were lost; the tree is read anew, so none stays missed
  };
  Kind kind = Kind::unwatched;
  std::filesystem::path folder;  // unwatched: that folder; lost: the root
  std::string reason;            // the system's words for what went wrong
};

using WatchResult = tl::expected<WatchEvent, WatchError>;
using WatchHandler = std::function<void(WatchResult)>;

/// Lets any thread wait until the watch has caught up. Made before the watch
/// starts, so that its handler can hold a copy, and given to
/// `Watcher::start`; copies share one channel, which stays safe to use after
/// the watch has ended.
class WatchSync {
 public:
  WatchSync();

  /// Calls `done` once the handler has had every event that was waiting to
  /// be read when this was called, with the renames whose halves were read by
  /// then decided. With `reread`, a folder inside the tree (or, if it is gone,
  /// the nearest one above it that is there) is first read anew from disk:
  /// its files changed since the start are reported as created, and folders
  /// in it that were never watched are walked as new. `done` runs on the
  /// watcher's thread and must be quick; when no watch runs (not started,
  /// stopped or ended), it runs at once on the calling thread.
  void after_pending(std::function<void()> done, std::filesystem::path reread = {}) const;

  struct State;

 private:
  friend class Watcher;
  std::shared_ptr<State> m_state;
};

class Watcher {
 public:
  static Result<Watcher> start(const std::filesystem::path& root, WatchHandler handler, WatchSync sync = {});

  Watcher(Watcher&&) noexcept;
  Watcher& operator=(Watcher&&) noexcept;
  ~Watcher();

  void stop();

  struct Impl;

 private:
  explicit Watcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace quorvane::platform
