#pragma once
// The walks of a watched tree: each folder met is opened, watched and read,
// and what it holds is walked in turn, or reported as made.
//
// Folders are opened one by one, each by its name in the open folder above
// it, and watched through the open file: the folder watched is the folder
// read, whatever is renamed meanwhile. Links are never followed, so walks
// stay inside the tree and cannot loop; only the root itself may be one.
// A walk looks at the stop signal before each entry.

#include <sys/inotify.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <filesystem>
#include <unordered_set>
#include <utility>

#include "platform/linux/fd.h"
#include "platform/linux/watch_moves.h"
#include "platform/linux/watch_paths.h"
#include "platform/linux/watch_reports.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane::platform {

/// Added to a folder's watch rather than replacing its mask: a replaced mask
/// is cleared for a moment, and the kernel drops what happens meanwhile.
/// Folders only.
inline constexpr uint32_t kAddToFolderWatch = IN_ONLYDIR | IN_MASK_ADD;

/// The system's words for `error`.
std::string errno_text(int error);

/// A time that every file changed before the call is stamped earlier than,
/// and every file changed after the return this time or later.
timespec file_stamp_after_now();

/// Why inotify_add_watch failed, in words for the user.
std::string watch_failure(int error);

class Walks {
 public:
  Walks(int inotify, watch_paths::Watches& watches, watch_moves::Pending& moves, Reports& reports,
        const std::atomic<bool>& stopping)
      : m_inotify(inotify), m_watches(watches), m_moves(moves), m_reports(reports), m_stopping(stopping) {}

  /// Watches `dir` and every folder below it. With `report`, what the walk
  /// finds is delivered as created. `follow`: `dir` may be a link (the root).
  void add_tree(const std::filesystem::path& dir, bool report, bool follow = false);

  /// Watches the folder at `dir` if it has no watch yet, and what it holds
  /// is new here: it was renamed before its watch could be added, or it
  /// took the name of a watched folder that was renamed in turn. A known
  /// folder takes its present path. While a folder may have been missed
  /// (made inside a folder that was being renamed), the folders below with
  /// no watch are watched as well.
  void cover(const std::filesystem::path& dir);

  /// After events were lost: reads the tree anew from disk. Every watch
  /// takes its folder's present path; a folder that appeared is watched and
  /// all it holds reported; in the folders watched before, the files stamped
  /// from `since` on are reported, since their events may be among those
  /// lost (a path reported twice is the handler's to tell). Watches of
  /// folders gone from the tree end. When `root` is not at its path, that
  /// is told, and nothing changes.
  void rebuild(timespec since, const watch_paths::Watched& root);

  /// Reads the folder `dir` of the tree anew from disk, where the events
  /// cannot tell what happened in it: its files stamped from `since` on are
  /// reported as created, and its folders that have no watch are walked as
  /// new; one that is watched takes its present path. Watched folders in it
  /// are passed: their events tell what they hold.
  void reread(const std::filesystem::path& dir, timespec since);

  /// Whether a folder was gone before its watch was added since every
  /// rename read was last decided: it may have been renamed first.
  bool may_have_missed_folder() const { return m_missed_folder; }
  /// Every rename read so far is decided: a folder missed before cannot
  /// turn up under a new path any more.
  void renames_decided() { m_missed_folder = false; }

  /// Whether a walk found a folder moved since this was last asked: what
  /// was kept back for its path can be looked at again.
  bool take_found_moved() { return std::exchange(m_found_moved, false); }

 private:
  // Why a folder has no watch: it is gone from the path it was looked for
  // at (renamed, removed, or no folder any more: no failure), or it cannot
  // be watched (told).
  enum class Missing { gone, unwatchable };

  struct Opened {
    Fd fd;
    int wd = -1;
    dev_t device = 0;
    ino_t inode = 0;
  };

  tl::unexpected<Missing> missing(const std::filesystem::path& dir, int error, std::string reason);
  tl::expected<Opened, Missing> open_folder(const std::filesystem::path& dir, int at, const char* name,
                                            bool follow = false);
  template <class Visit>
  bool read_folder(const std::filesystem::path& dir, const Fd& fd, Visit&& visit);
  void add_tree(const std::filesystem::path& dir, int at, const char* name, bool report, bool follow = false);
  void walk_new(const std::filesystem::path& dir, const Opened& opened, bool report);
  // A known folder met at `dir`: should it have moved there, that is told
  // as its rename.
  void found_at(int wd, const std::filesystem::path& dir);
  void cover(const std::filesystem::path& dir, int at, const char* name, std::unordered_set<int>& visited);
  bool resync(const std::filesystem::path& dir, int at, const char* name, timespec since,
              std::unordered_set<int>& visited, bool& disturbed, const watch_paths::Watched* root = nullptr);
  // Counts the watches below `dir` as found: what it holds could not be read.
  void keep_below(const std::filesystem::path& dir, std::unordered_set<int>& visited) const;

  int m_inotify;
  watch_paths::Watches& m_watches;
  watch_moves::Pending& m_moves;
  Reports& m_reports;
  const std::atomic<bool>& m_stopping;
  bool m_missed_folder = false;
  bool m_found_moved = false;
};

}  // namespace quorvane::platform
