#pragma once
// The watched folders of a tree and the paths they are at.
//
// Events name a folder by the path it had when they happened, while the
// watcher opens folders as they are when it comes to the event, later: by
// then a name may belong to another folder. Each watch therefore keeps its
// folder's device and inode numbers, and takes a path only where its folder
// is found. Decided folder renames (watch_moves.h) move the paths here.
//
// A watch whose folder is at neither side of a rename when it is decided has
// moved on since, by renames still to be read: it may be the folder renamed,
// gone on under another name, or another folder that had the name after it
// and left. The watch then keeps both paths, and the renames still queued
// tell which: a later rename from either takes it on, and one out of the tree
// from either, with the folder found at neither, ends it.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quorvane::platform::watch_paths {

/// A watched folder: the path it was last found at, and what it is.
struct Watched {
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::filesystem::path> also;  // where else renames read so far may have taken it
};

/// Whether the folder of `watched` is at `path` now. A link there is not it,
/// unless `follow` (the root, which may be one).
bool holds(const std::filesystem::path& path, const Watched& watched, bool follow = false);

/// Whether `path` is `dir` or below it.
bool is_under(const std::filesystem::path& path, const std::filesystem::path& dir);

class Watches {
 public:
  explicit Watches(std::filesystem::path root) : m_root(std::move(root)) {}

  const std::filesystem::path& root() const { return m_root; }
  Watched* find(int wd);
  bool contains(int wd) const { return m_dirs.contains(wd); }
  void set(int wd, Watched watched) { m_dirs[wd] = std::move(watched); }
  bool erase(int wd) { return m_dirs.erase(wd) > 0; }
  std::vector<int> all() const;

  /// Whether the folder of `watched` is at the path the watch has for it,
  /// or at one of those it may have reached, which it then takes.
  bool locate(Watched& watched) const;

  /// The folder of watch `wd`, found at `dir`, takes that path, and the
  /// watches below it theirs under it, unless it is still at the one it has:
  /// a folder that two paths reach (a bind mount) keeps its first. Answers
  /// the path it had, when it moved: a rename whose events may never come
  /// (its new place was watched only afterwards), or come later.
  std::optional<std::filesystem::path> found_at(int wd, const std::filesystem::path& dir);

  /// The watches of `dir` and of every folder below it, by any path they
  /// may be at.
  std::vector<int> under(const std::filesystem::path& dir) const;

  /// A folder renamed within the tree from `from` to `to`; `watches` are
  /// those that were under `from` when its first half was read. Answers
  /// whether the folder renamed was one watched and is now followed.
  bool move_within(const std::filesystem::path& from, const std::filesystem::path& to,
                   const std::vector<int>& watches);

  /// A folder left the tree; answers which of `watches` end.
  std::vector<int> move_out(const std::vector<int>& watches);

  /// The watched folder highest above `watched` (or itself) on its drive.
  std::filesystem::path outermost(const Watched& watched) const;

 private:
  // Whether the folder of `watched` is at `path`; the root's may be a link.
  bool found(const std::filesystem::path& path, const Watched& watched) const;

  std::filesystem::path m_root;
  std::unordered_map<int, Watched> m_dirs;  // watch descriptor → its folder
};

}  // namespace quorvane::platform::watch_paths
