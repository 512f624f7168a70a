#include "platform/linux/watch_paths.h"

#include <sys/stat.h>

namespace quorvane::platform::watch_paths {
namespace fs = std::filesystem;

bool holds(const fs::path& path, const Watched& watched, bool follow) {
  struct stat info {};
  return (follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0 && S_ISDIR(info.st_mode) &&
         info.st_dev == watched.device && info.st_ino == watched.inode;
}

bool is_under(const fs::path& path, const fs::path& dir) {
  const std::string& p = path.native();
  const std::string& d = dir.native();
  return p == d || (p.size() > d.size() && p.starts_with(d) && p[d.size()] == '/');
}

Watched* Watches::find(int wd) {
  const auto it = m_dirs.find(wd);
  return it == m_dirs.end() ? nullptr : &it->second;
}

std::vector<int> Watches::all() const {
  std::vector<int> out;
  for (const auto& entry : m_dirs) out.push_back(entry.first);
  return out;
}

bool Watches::at_path(const Watched& watched) const { return holds(watched.path, watched, watched.path == m_root); }

void Watches::found_at(Watched& watched, const fs::path& dir) const {
  if (watched.path != dir && !at_path(watched)) watched.path = dir;
}

std::vector<int> Watches::under(const fs::path& dir) const {
  std::vector<int> found;
  for (const auto& [wd, watched] : m_dirs) {
    if (is_under(watched.path, dir)) found.push_back(wd);
  }
  return found;
}

bool Watches::move_within(const fs::path& from, const fs::path& to, const std::vector<int>& watches) {
  // The watches follow the folder itself; only the paths they report
  // change, and only where the folder is found. The folder renamed may be
  // another than a watch's: one that had the name first, when the watch was
  // added after both had it. A watch whose folder is at neither path has
  // moved on since, and the renames still queued take it on from the new one.
  bool moved_watched = false;
  for (const int wd : watches) {
    Watched* watched = find(wd);
    if (!watched || !is_under(watched->path, from)) continue;
    const fs::path now = to.native() + watched->path.native().substr(from.native().size());
    if (holds(now, *watched)) {
      moved_watched |= watched->path == from;
      watched->path = now;
    } else if (!at_path(*watched)) {
      watched->path = now;
    }
  }
  return moved_watched;
}

std::vector<int> Watches::move_out(const std::vector<int>& watches) {
  // Watches below a folder that left the tree would report stale paths. A
  // watch whose folder is still at its path stays: the folder that left was
  // another one of that name.
  std::vector<int> ended;
  for (const int wd : watches) {
    const Watched* watched = find(wd);
    if (!watched || at_path(*watched)) continue;
    m_dirs.erase(wd);
    ended.push_back(wd);
  }
  return ended;
}

}  // namespace quorvane::platform::watch_paths
