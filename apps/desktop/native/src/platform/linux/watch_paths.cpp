#include "platform/linux/watch_paths.h"

#include <sys/stat.h>

#include <algorithm>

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

bool Watches::found(const fs::path& path, const Watched& watched) const {
  return holds(path, watched, path == m_root);
}

bool Watches::locate(Watched& watched) const {
  if (found(watched.path, watched)) return true;
  for (fs::path& path : watched.also) {
    if (!found(path, watched)) continue;
    watched.path = std::move(path);
    watched.also.clear();
    return true;
  }
  return false;
}

std::optional<fs::path> Watches::found_at(int wd, const fs::path& dir) {
  Watched* watched = find(wd);
  if (!watched || watched->path == dir || locate(*watched)) return std::nullopt;
  fs::path old = watched->path;
  move_within(old, dir, under(old));
  // Should the folder have left `dir` again meanwhile, it is where it was found.
  watched->path = dir;
  watched->also.clear();
  return old;
}

std::vector<int> Watches::under(const fs::path& dir) const {
  std::vector<int> out;
  for (const auto& [wd, watched] : m_dirs) {
    if (is_under(watched.path, dir) ||
        std::any_of(watched.also.begin(), watched.also.end(), [&](const fs::path& p) { return is_under(p, dir); })) {
      out.push_back(wd);
    }
  }
  return out;
}

bool Watches::move_within(const fs::path& from, const fs::path& to, const std::vector<int>& watches) {
  // The watches follow the folder itself; only the paths they report
  // change, and only where the folder is found. The folder renamed may be
  // another than a watch's: one that had the name first, when the watch was
  // added after both had it.
  bool moved_watched = false;
  for (const int wd : watches) {
    Watched* watched = find(wd);
    if (!watched) continue;
    // Where the rename took each path of the watch under `from`, and whether
    // that path was the folder renamed itself.
    std::vector<std::pair<fs::path, bool>> renamed;
    const auto take = [&](const fs::path& path) {
      if (!is_under(path, from)) return;
      renamed.emplace_back(to.native() + path.native().substr(from.native().size()), path == from);
    };
    take(watched->path);
    for (const fs::path& path : watched->also) take(path);
    if (renamed.empty()) continue;
    const auto now =
        std::find_if(renamed.begin(), renamed.end(), [&](const auto& r) { return found(r.first, *watched); });
    if (now != renamed.end()) {
      moved_watched |= now->second;
      watched->path = std::move(now->first);
      watched->also.clear();
    } else if (!locate(*watched)) {
      std::vector<fs::path>& also = watched->also;
      for (auto& r : renamed) {
        if (r.first != watched->path && std::find(also.begin(), also.end(), r.first) == also.end()) {
          also.push_back(std::move(r.first));
        }
      }
    }
  }
  return moved_watched;
}

std::vector<int> Watches::move_out(const std::vector<int>& watches) {
  // Watches below a folder that left the tree would report stale paths. A
  // watch whose folder is still where it may be stays: the folder that left
  // was another one of that name.
  std::vector<int> ended;
  for (const int wd : watches) {
    Watched* watched = find(wd);
    if (!watched || locate(*watched)) continue;
    m_dirs.erase(wd);
    ended.push_back(wd);
  }
  return ended;
}

fs::path Watches::outermost(const Watched& watched) const {
  const fs::path* top = &watched.path;
  for (const auto& entry : m_dirs) {
    const Watched& other = entry.second;
    if (other.device == watched.device && other.path.native().size() < top->native().size() &&
        is_under(watched.path, other.path)) {
      top = &other.path;
    }
  }
  return *top;
}

}  // namespace quorvane::platform::watch_paths
