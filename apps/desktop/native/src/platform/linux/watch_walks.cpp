#include "platform/linux/watch_walks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace quorvane::platform {
namespace fs = std::filesystem;
using watch_paths::Watched;

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool not_before(const timespec& t, const timespec& since) {
  return t.tv_sec != since.tv_sec ? t.tv_sec > since.tv_sec : t.tv_nsec >= since.tv_nsec;
}

}  // namespace

std::string errno_text(int error) { return std::generic_category().message(error); }

// File systems stamp changes with the coarse clock (never earlier than it)
// or with the precise time (never later than it), so this is the coarse
// clock once it has passed the precise time of the call: a tick or two
// away, a few milliseconds.
timespec file_stamp_after_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  timespec coarse{};
  for (;;) {
    ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    if (!not_before(now, coarse)) return coarse;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

// The kernel says "no space left" when the user's limit on watches is
// reached, which would send the user to a disk that is not full.
std::string watch_failure(int error) {
  return error == ENOSPC ? "the system's limit on watched folders is reached" : errno_text(error);
}

tl::unexpected<Walks::Missing> Walks::missing(const fs::path& dir, int error, std::string reason) {
  if (error == ENOENT || error == ENOTDIR) return tl::unexpected(Missing::gone);
  if (error == ENOSPC) {
    m_reports.over_limit(dir);
  } else {
    m_reports.cannot_watch(dir, std::move(reason));
  }
  return tl::unexpected(Missing::unwatchable);
}

// Opens the folder `dir`, by `name` in the open folder `at` (or by its path,
// with AT_FDCWD), and watches it.
tl::expected<Walks::Opened, Walks::Missing> Walks::open_folder(const fs::path& dir, int at, const char* name,
                                                              bool follow) {
  Fd fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
    const int error = errno;
    return missing(dir, error, errno_text(error));
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  int wd = inotify_add_watch(m_inotify, self.c_str(), kMask | kAddToFolderWatch);
  if (wd < 0 && errno == ENOENT) {
    // No /proc: by the path, which a rename in between could point elsewhere.
    wd = inotify_add_watch(m_inotify, dir.c_str(), kMask | kAddToFolderWatch | (follow ? 0 : IN_DONT_FOLLOW));
  }
  if (wd < 0) {
    const int error = errno;
    return missing(dir, error, watch_failure(error));
  }
  return Opened{std::move(fd), wd, info.st_dev, info.st_ino};
}

// Calls `visit(name, folder)` for each entry of the open folder `fd` (the
// folder `dir`), read from its start, until the watch stops; the folder
// stays open. Read through the open file, and with the kind of each entry
// as the folder reports it, the walk is not disturbed by the folder (or its
// parents) being renamed meanwhile. Answers false when the folder cannot be
// read (told).
template <class Visit>
bool Walks::read_folder(const fs::path& dir, const Fd& fd, Visit&& visit) {
  const int own = ::dup(fd.get());
  std::unique_ptr<DIR, DirCloser> folder(own < 0 ? nullptr : ::fdopendir(own));
  if (!folder) {
    const int error = errno;
    if (own >= 0) ::close(own);
    m_reports.cannot_watch(dir, errno_text(error));
    return false;
  }
  ::rewinddir(folder.get());  // the copy shares its position with `fd`: an earlier read moved it
  while (!m_stopping) {
    errno = 0;
    const dirent* entry = ::readdir(folder.get());
    if (!entry) {
      // A failing card answers a listing with an input/output error: what
      // the folder holds past that point is unknown.
      if (errno == 0) break;
      m_reports.cannot_watch(dir, errno_text(errno));
      return false;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      is_folder = ::fstatat(fd.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    visit(entry->d_name, is_folder);
  }
  return true;
}

void Walks::add_tree(const fs::path& dir, bool report, bool follow) {
  add_tree(dir, AT_FDCWD, dir.c_str(), report, follow);
  m_reports.end_walk();
}

void Walks::add_tree(const fs::path& dir, int at, const char* name, bool report, bool follow) {
  if (m_stopping) return;
  auto opened = open_folder(dir, at, name, follow);
  if (!opened) {
    m_missed_folder |= opened.error() == Missing::gone;
    return;
  }
  // A folder reached twice is walked once, unless it is one that moved
  // away and came back before its rename was decided: what it holds may
  // have changed meanwhile.
  if (m_watches.contains(opened->wd)) {
    const bool came_back = watch_moves::take_back(m_moves, opened->wd);
    found_at(opened->wd, dir);
    if (!came_back) return;
    m_found_moved = true;
  }
  walk_new(dir, *opened, report);
}

void Walks::found_at(int wd, const fs::path& dir) {
  if (auto old = m_watches.found_at(wd, dir)) {
    m_reports.deliver(WatchEvent{WatchEvent::Kind::rename, {std::move(*old), dir}});
    m_found_moved = true;
  }
}

void Walks::walk_new(const fs::path& dir, const Opened& opened, bool report) {
  m_watches.set(opened.wd, Watched{dir, opened.device, opened.inode, {}});
  read_folder(dir, opened.fd, [&](const char* name, bool folder) {
    if (folder) {
      add_tree(dir / name, opened.fd.get(), name, report);
    } else if (report) {
      m_reports.created(dir / name);
    }
  });
}

void Walks::cover(const fs::path& dir) {
  std::unordered_set<int> visited;
  cover(dir, AT_FDCWD, dir.c_str(), visited);
  m_reports.end_walk();
}

void Walks::cover(const fs::path& dir, int at, const char* name, std::unordered_set<int>& visited) {
  if (m_stopping) return;
  auto opened = open_folder(dir, at, name);
  if (!opened || !visited.insert(opened->wd).second) return;
  if (!m_watches.contains(opened->wd)) {
    walk_new(dir, *opened, true);
    return;
  }
  found_at(opened->wd, dir);
  if (!m_missed_folder) return;
  read_folder(dir, opened->fd, [&](const char* entry, bool folder) {
    if (folder) cover(dir / entry, opened->fd.get(), entry, visited);
  });
}

void Walks::rebuild(timespec since, const Watched& root) {
  m_missed_folder = false;
  const std::vector<int> before = m_watches.all();
  std::unordered_set<int> visited;
  bool disturbed = false;
  // The root is read only where it still is: under its path now there is
  // nothing of the tree, and the watches stay for the folder's return.
  if (!resync(root.path, AT_FDCWD, root.path.c_str(), since, visited, disturbed, &root)) {
    m_reports.cannot_watch(root.path, std::string(kRootLeft));
    return;
  }
  m_reports.forget(root.path);  // there: should it leave again, that is told again
  m_reports.end_walk();
  // A folder that kept moving while the walk ran may have been passed by:
  // it is still in the tree, and its events, queued after the walk, still
  // come. Only a whole, undisturbed walk tells which folders left the tree.
  if (disturbed || m_stopping) return;
  for (const int wd : before) {
    if (!visited.contains(wd) && m_watches.erase(wd)) inotify_rm_watch(m_inotify, wd);
  }
}

void Walks::reread(const fs::path& dir, timespec since) {
  auto opened = open_folder(dir, AT_FDCWD, dir.c_str(), /*follow=*/dir == m_watches.root());
  if (!opened) return;
  if (!m_watches.contains(opened->wd)) {
    walk_new(dir, *opened, true);
  } else {
    found_at(opened->wd, dir);
    read_folder(dir, opened->fd, [&](const char* entry, bool folder) {
      if (folder) {
        add_tree(dir / entry, opened->fd.get(), entry, true);
        return;
      }
      struct stat info {};
      if (::fstatat(opened->fd.get(), entry, &info, AT_SYMLINK_NOFOLLOW) == 0 && not_before(info.st_ctim, since)) {
        m_reports.created(dir / entry);
      }
    });
  }
  m_reports.end_walk();
}

void Walks::keep_below(const fs::path& dir, std::unordered_set<int>& visited) const {
  for (const int wd : m_watches.under(dir)) visited.insert(wd);
}

// Answers false when the folder is gone. One that cannot be watched or read
// is there all the same (and told): its parent is not read again for it,
// and the watches below it stay, since nothing says that they left.
bool Walks::resync(const fs::path& dir, int at, const char* name, timespec since, std::unordered_set<int>& visited,
                   bool& disturbed, const Watched* root) {
  if (m_stopping) return true;
  auto opened = open_folder(dir, at, name, /*follow=*/root != nullptr);
  if (!opened) {
    if (opened.error() == Missing::gone) return false;
    keep_below(dir, visited);
    return true;
  }
  if (root && (opened->device != root->device || opened->inode != root->inode)) {
    // Another folder took the root's path: nothing of it is ours to watch.
    if (!m_watches.contains(opened->wd)) inotify_rm_watch(m_inotify, opened->wd);
    return false;
  }
  if (!visited.insert(opened->wd).second) return true;
  const bool appeared = !m_watches.contains(opened->wd);
  if (appeared) {
    m_watches.set(opened->wd, Watched{dir, opened->device, opened->inode, {}});
  } else {
    found_at(opened->wd, dir);
  }
  bool vanished = false;
  const bool read = read_folder(dir, opened->fd, [&](const char* entry, bool folder) {
    if (folder) {
      vanished |= !resync(dir / entry, opened->fd.get(), entry, since, visited, disturbed);
      return;
    }
    struct stat info {};
    if (appeared || (::fstatat(opened->fd.get(), entry, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                     not_before(info.st_ctim, since))) {
      m_reports.created(dir / entry);
    }
  });
  if (!read) keep_below(dir, visited);
  // A folder renamed between the listing and its opening is here under its
  // new name: read the folders again (those reached already pass).
  for (int again = 0; vanished && again < 8 && !m_stopping; ++again) {
    vanished = false;
    read_folder(dir, opened->fd, [&](const char* entry, bool folder) {
      if (folder) vanished |= !resync(dir / entry, opened->fd.get(), entry, since, visited, disturbed);
    });
  }
  disturbed |= vanished;
  return true;
}

}  // namespace quorvane::platform
