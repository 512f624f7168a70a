// The Linux watcher: one inotify instance with a watch per directory of the
// tree, read on a thread of its own; an eventfd wakes that thread to stop, and
// the poll wakes on its own when a held rename half is due (watch_moves.h).
// When the kernel's event queue overflows, events are lost for good: the
// watcher then reads the tree anew from disk (Impl::rebuild).
//
// Events name a folder by the path it had when they happened, while the
// watcher opens folders as they are when it comes to the event, later: by
// then a name may belong to another folder. Each watch therefore keeps its
// folder's device and inode numbers, and takes a path only where its folder
// is found.

#include "platform/watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/linux/watch_moves.h"

namespace quorvane::platform {
namespace fs = std::filesystem;
using watch_moves::Clock;

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO;
// The root alone is also watched for leaving its path: its parent is not
// watched, and the paths of everything below would be wrong from then on.
constexpr uint32_t kRootMask = kMask | IN_MOVE_SELF | IN_DELETE_SELF;
// Folders only. A folder watched already is met again by every walk that
// passes it: replacing its mask (the default) clears it for a moment, and
// the kernel drops what happens in the folder meanwhile, so the mask is
// added to, which leaves the same mask.
constexpr uint32_t kAddFlags = IN_ONLYDIR | IN_MASK_ADD;

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }
  void reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string errno_text(int error) { return std::generic_category().message(error); }

// Why inotify_add_watch failed: the kernel says "no space left" when the
// user's limit on watches is reached, which would send the user to a disk
// that is not full.
std::string watch_failure(int error) {
  return error == ENOSPC ? "the system's limit on watched folders is reached" : errno_text(error);
}

bool is_under(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/');
}

bool not_before(const timespec& t, const timespec& since) {
  return t.tv_sec != since.tv_sec ? t.tv_sec > since.tv_sec : t.tv_nsec >= since.tv_nsec;
}

// A time that every file changed before the call is stamped earlier than, and
// every file changed after the return this time or later. File systems stamp
// changes with the coarse clock (never earlier than it) or with the precise
// time (never later than it), so this is the coarse clock once it has passed
// the precise time of the call: a tick or two away, a few milliseconds.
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

// A watched folder: the path it was last found at, and what it is.
struct Watched {
  fs::path path;
  dev_t device = 0;
  ino_t inode = 0;
};

// Whether the folder of `watched` is at `path` now. A link there is not it,
// unless `follow` (the root, which may be one).
bool holds(const fs::path& path, const Watched& watched, bool follow = false) {
  struct stat info {};
  return (follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0 && S_ISDIR(info.st_mode) &&
         info.st_dev == watched.device && info.st_ino == watched.inode;
}

}  // namespace

struct Watcher::Impl {
  Fd inotify;
  Fd wake;
  WatchHandler handler;
  fs::path root;
  timespec since{};  // files stamped from this time on changed after the watch started
  std::unordered_map<int, Watched> dirs;     // watch descriptor → its folder; watcher thread only once started
  std::unordered_set<std::string> unwatched;  // folders told as not watched: each is told once
  watch_moves::Pending moves;                 // folders renamed away whose other half has not come yet
  bool decided = false;                       // a held half was decided since the kept events were last looked at
  // A folder was gone before its watch was added, since the queue was last
  // found empty with no rename pending: it may have been renamed first.
  bool missed_folder = false;
  // What the start's walk told, on the caller's thread: the handler is only
  // ever called on the watcher's own, which delivers these first.
  std::vector<WatchResult> before_thread;
  bool on_thread = false;
  std::atomic<bool> stopping{false};  // walks and reads end early once it is set
  // Events of files in folders that were not where their watch had them:
  // renamed since, by a rename still to be read, which tells where the files
  // are now.
  std::vector<watch_moves::Event> adrift;
  std::thread thread;

  void deliver(WatchResult result) {
    if (!on_thread) {
      before_thread.push_back(std::move(result));
      return;
    }
    try {
      handler(std::move(result));
    } catch (...) {
      // The handler's failures are its own; the watch goes on.
    }
  }

  // Tells that `dir`, and what is below it, is not watched; once per folder,
  // however many walks meet it.
  void cannot_watch(const fs::path& dir, std::string reason) {
    if (!unwatched.insert(dir.native()).second) return;
    deliver(tl::unexpected(WatchError{WatchError::Kind::unwatched, dir, std::move(reason)}));
  }

  // Whether the folder of `watched` is at the path the watch has for it.
  bool at_path(const Watched& watched) const { return holds(watched.path, watched, watched.path == root); }

  // A known folder found at `dir` takes that path, unless it is still at the
  // one it has: a folder that two paths reach (a bind mount) keeps its first.
  void found_at(Watched& watched, const fs::path& dir) const {
    if (watched.path != dir && !at_path(watched)) watched.path = dir;
  }

  // Why a folder has no watch: it is gone from the path it was looked for at
  // (renamed, removed, or no folder any more: no failure), or it cannot be
  // watched (told).
  enum class Missing { gone, unwatchable };

  tl::unexpected<Missing> missing(const fs::path& dir, int error, std::string reason) {
    if (error == ENOENT || error == ENOTDIR) return tl::unexpected(Missing::gone);
    cannot_watch(dir, std::move(reason));
    return tl::unexpected(Missing::unwatchable);
  }

  // A folder opened for a walk, and watched through the open file: the
  // folder watched is the folder read, whatever is renamed meanwhile.
  struct Opened {
    Fd fd;
    int wd = -1;
    dev_t device = 0;
    ino_t inode = 0;
  };

  // Opens the folder `dir`, by `name` in the open folder `at` (or by its
  // path, with AT_FDCWD), and watches it. Links are never followed, so walks
  // stay inside the tree and cannot loop; only the root itself may be one
  // (`follow`).
  tl::expected<Opened, Missing> open_folder(const fs::path& dir, int at, const char* name, bool follow = false) {
    Fd fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
      const int error = errno;
      return missing(dir, error, errno_text(error));
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    int wd = inotify_add_watch(inotify.get(), self.c_str(), kMask | kAddFlags);
    if (wd < 0 && errno == ENOENT) {
      // No /proc: by the path, which a rename in between could point elsewhere.
      wd = inotify_add_watch(inotify.get(), dir.c_str(), kMask | kAddFlags | (follow ? 0 : IN_DONT_FOLLOW));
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
  bool read_folder(const fs::path& dir, const Fd& fd, Visit&& visit) {
    const int own = ::dup(fd.get());
    std::unique_ptr<DIR, DirCloser> folder(own < 0 ? nullptr : ::fdopendir(own));
    if (!folder) {
      const int error = errno;
      if (own >= 0) ::close(own);
      cannot_watch(dir, errno_text(error));
      return false;
    }
    ::rewinddir(folder.get());  // the copy shares its position with `fd`: an earlier read moved it
    while (!stopping) {
      const dirent* entry = ::readdir(folder.get());
      if (!entry) break;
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

  // Watches `dir` and every folder below it. With `report`, what the walk
  // finds is delivered as created.
  void add_tree(const fs::path& dir, bool report, bool follow = false) {
    add_tree(dir, AT_FDCWD, dir.c_str(), report, follow);
  }

  void add_tree(const fs::path& dir, int at, const char* name, bool report, bool follow = false) {
    if (stopping) return;
    auto opened = open_folder(dir, at, name, follow);
    if (!opened) {
      missed_folder |= opened.error() == Missing::gone;
      return;
    }
    // A folder reached twice is walked once, unless it is one that moved
    // away and came back before its rename was decided.
    if (const auto it = dirs.find(opened->wd); it != dirs.end()) {
      if (!watch_moves::take_back(moves, opened->wd)) {
        found_at(it->second, dir);
        return;
      }
      decided = true;
    }
    walk_new(dir, *opened, report);
  }

  void walk_new(const fs::path& dir, const Opened& opened, bool report) {
    dirs[opened.wd] = Watched{dir, opened.device, opened.inode};
    read_folder(dir, opened.fd, [&](const char* name, bool folder) {
      if (folder) {
        add_tree(dir / name, opened.fd.get(), name, report);
      } else if (report) {
        deliver(WatchEvent{WatchEvent::Kind::create, {dir / name}});
      }
    });
  }

  // Watches the folder at `dir` if it has no watch yet, and what it holds is
  // new here: it was renamed before its watch could be added, or it took
  // the name of a watched folder that was renamed in turn. A known folder
  // takes its present path. While a folder may have been missed (made inside
  // a folder that was being renamed), the folders below with no watch are
  // watched as well.
  void cover(const fs::path& dir, int at, const char* name, std::unordered_set<int>& visited) {
    if (stopping) return;
    auto opened = open_folder(dir, at, name);
    if (!opened || !visited.insert(opened->wd).second) return;
    const auto it = dirs.find(opened->wd);
    if (it == dirs.end()) {
      walk_new(dir, *opened, true);
      return;
    }
    found_at(it->second, dir);
    if (!missed_folder) return;
    read_folder(dir, opened->fd, [&](const char* entry, bool folder) {
      if (folder) cover(dir / entry, opened->fd.get(), entry, visited);
    });
  }

  // The watches of `dir` and of every folder below it.
  std::vector<int> watches_under(const fs::path& dir) const {
    std::vector<int> found;
    for (const auto& [wd, watched] : dirs) {
      if (is_under(watched.path.native(), dir.native())) found.push_back(wd);
    }
    return found;
  }

  void apply(const watch_moves::Move& move) {
    using Kind = watch_moves::Move::Kind;
    decided = true;
    switch (move.kind) {
      case Kind::within: {
        // The watches follow the folder itself; only the paths they report
        // change, and only where the folder is found. The folder renamed may
        // be another than a watch's: one that had the name first, when the
        // watch was added after both had it. A watch whose folder is at
        // neither path has moved on since, and the renames still queued
        // take it on from the new one.
        bool moved_watched = false;
        for (const int wd : move.watches) {
          const auto it = dirs.find(wd);
          if (it == dirs.end() || !is_under(it->second.path.native(), move.from.native())) continue;
          Watched& watched = it->second;
          const fs::path to = move.to.native() + watched.path.native().substr(move.from.native().size());
          if (holds(to, watched)) {
            moved_watched |= watched.path == move.from;
            watched.path = to;
          } else if (!at_path(watched)) {
            watched.path = to;
          }
        }
        if (!moved_watched || missed_folder) {
          std::unordered_set<int> visited;
          cover(move.to, AT_FDCWD, move.to.c_str(), visited);
        }
        break;
      }
      case Kind::out:
        // Watches below a folder that left the tree would report stale
        // paths. A watch whose folder is still at its path stays: the
        // folder that left was another one of that name.
        for (const int wd : move.watches) {
          const auto it = dirs.find(wd);
          if (it == dirs.end() || at_path(it->second)) continue;
          dirs.erase(it);
          inotify_rm_watch(inotify.get(), wd);
        }
        break;
      case Kind::in:
        add_tree(move.to, true);  // moved in from outside: what it holds is new here
        break;
    }
    report_adrift(false);
  }

  void report(const fs::path& path, uint32_t mask) {
    deliver(WatchEvent{mask & IN_CREATE ? WatchEvent::Kind::create : WatchEvent::Kind::rename, {path}});
  }

  // Reports the adrift events whose folders are now where their watches have
  // them, or, once every rename read is decided (`settled`), all of them
  // under the paths their watches have; those of folders no longer watched
  // (gone, or out of the tree) go.
  void report_adrift(bool settled) {
    for (auto& event : std::exchange(adrift, {})) {
      const auto it = dirs.find(event.wd);
      if (it == dirs.end()) continue;
      if (settled || at_path(it->second)) {
        report(it->second.path / event.name, event.mask);
      } else {
        adrift.push_back(std::move(event));
      }
    }
  }

  void handle(const watch_moves::Event& event, Clock::time_point now) {
    if (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF)) {
      // Files that land there from now on would be reported under the path
      // the user chose, where they are not.
      cannot_watch(root, "the folder was moved, renamed or removed");
      return;
    }
    if (event.mask & IN_IGNORED) {
      dirs.erase(event.wd);
      return;
    }
    const auto it = dirs.find(event.wd);
    if (it == dirs.end()) return;
    // IN_ISDIR marks real folders only: a link to one is an entry like a file.
    const bool dir = (event.mask & IN_ISDIR) != 0;
    if (!dir && !at_path(it->second)) {
      adrift.push_back(event);  // where the file is now, its folder's rename still to come tells
      return;
    }
    const fs::path path = event.name.empty() ? it->second.path : it->second.path / event.name;
    if (event.mask & IN_CREATE) {
      report(path, event.mask);
      if (dir) add_tree(path, true);
    } else if (event.mask & (IN_MOVED_FROM | IN_MOVED_TO)) {
      report(path, event.mask);
      if (!dir) return;
      watch_moves::Half half;
      half.cookie = event.cookie;
      half.path = path;
      if (event.mask & IN_MOVED_FROM) {
        half.side = watch_moves::Half::Side::from;
        half.watches = watches_under(path);
      } else {
        half.side = watch_moves::Half::Side::to;
      }
      if (auto move = watch_moves::feed(moves, std::move(half), now)) apply(*move);
    }
  }

  // Handles `event`, unless a folder rename still to be decided keeps it back.
  void take(watch_moves::Event event, Clock::time_point now) {
    if (!watch_moves::keep(moves, event)) handle(event, now);
  }

  // Handles what was kept back and is free now, and what that frees in turn.
  // Only a decided half frees anything.
  void replay(Clock::time_point now) {
    while (decided && !moves.kept.empty()) {
      decided = false;
      for (auto& event : watch_moves::release(moves)) take(std::move(event), now);
    }
  }

  // After events were lost: reads the tree anew from disk. Every watch takes
  // its folder's present path; a folder that appeared is watched and all it
  // holds reported; in the folders watched before, the files stamped since
  // the watch started are reported, since their events may be among those
  // lost (a path reported twice is the handler's to tell). Watches of folders
  // gone from the tree end. What was held or kept came from before the loss,
  // and the disk now answers for it.
  void rebuild() {
    moves = {};
    adrift.clear();
    missed_folder = false;
    std::vector<int> before;
    for (const auto& entry : dirs) before.push_back(entry.first);
    std::unordered_set<int> visited;
    bool disturbed = false;
    resync(root, AT_FDCWD, root.c_str(), visited, disturbed, /*follow=*/true);
    // A folder that kept moving while the walk ran may have been passed by:
    // it is still in the tree, and its events, queued after the walk, still
    // come. Only a whole, undisturbed walk tells which folders left the tree.
    if (disturbed || stopping) return;
    for (const int wd : before) {
      if (!visited.contains(wd) && dirs.erase(wd) > 0) inotify_rm_watch(inotify.get(), wd);
    }
  }

  // Answers false when the folder is gone. One that cannot be watched is
  // there all the same (and told): its parent is not read again for it.
  bool resync(const fs::path& dir, int at, const char* name, std::unordered_set<int>& visited, bool& disturbed,
              bool follow = false) {
    if (stopping) return true;
    auto opened = open_folder(dir, at, name, follow);
    if (!opened) return opened.error() != Missing::gone;
    if (!visited.insert(opened->wd).second) return true;
    const bool appeared = !dirs.contains(opened->wd);
    dirs[opened->wd] = Watched{dir, opened->device, opened->inode};
    bool vanished = false;
    const bool read = read_folder(dir, opened->fd, [&](const char* entry, bool folder) {
      if (folder) {
        vanished |= !resync(dir / entry, opened->fd.get(), entry, visited, disturbed);
        return;
      }
      struct stat info {};
      if (appeared || (::fstatat(opened->fd.get(), entry, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                       not_before(info.st_ctim, since))) {
        deliver(WatchEvent{WatchEvent::Kind::create, {dir / entry}});
      }
    });
    // A folder renamed between the listing and its opening is here under
    // its new name: read the folders again (those reached already pass).
    for (int again = 0; vanished && again < 8 && !stopping; ++again) {
      vanished = false;
      read_folder(dir, opened->fd, [&](const char* entry, bool folder) {
        if (folder) vanished |= !resync(dir / entry, opened->fd.get(), entry, visited, disturbed);
      });
    }
    disturbed |= vanished || !read;
    return true;
  }

  // Reads and handles every queued event. Answers when the queue was last
  // found empty, or nothing when the watch ends: stopped, or reading failed
  // for good.
  std::optional<Clock::time_point> drain() {
    alignas(inotify_event) char buffer[64 * 1024];
    while (!stopping) {
      const auto before = Clock::now();
      const ssize_t n = ::read(inotify.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return before;
        cannot_watch(root, errno_text(errno));
        return std::nullopt;
      }
      const auto now = Clock::now();
      bool lost = false;
      for (ssize_t offset = 0; offset < n && !lost && !stopping;) {
        // The kernel pads each record so that the next one stays aligned.
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        lost = (event->mask & IN_Q_OVERFLOW) != 0;
        if (!lost) {
          take({event->wd, event->mask, event->cookie, event->len > 0 ? event->name : ""}, now);
          replay(now);
        }
      }
      if (lost) {
        // Until its overflow notice is read, the kernel drops events without
        // a word, so what is queued after the notice may lack either half of
        // a rename. The walk answers for all of it; what happens from here
        // on is queued anew and handled after the walk.
        discard_queued();
        deliver(tl::unexpected(
            WatchError{WatchError::Kind::lost, root, "too many file-system events at once: some were missed"}));
        rebuild();
      }
    }
    return std::nullopt;
  }

  // Drops every event queued now.
  void discard_queued() {
    alignas(inotify_event) char buffer[64 * 1024];
    int left = 0;
    if (::ioctl(inotify.get(), FIONREAD, &left) != 0) return;
    while (left > 0) {
      const ssize_t n = ::read(inotify.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      left -= static_cast<int>(n);
    }
  }

  // Milliseconds until the next held rename half must be decided; -1: none.
  int poll_timeout() const {
    const auto next = watch_moves::next_deadline(moves);
    if (!next) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  }

  void run() {
    on_thread = true;
    for (auto& result : std::exchange(before_thread, {})) deliver(std::move(result));
    pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, poll_timeout()) < 0) {
        if (errno == EINTR) continue;
        cannot_watch(root, errno_text(errno));
        return;
      }
      if (fds[1].revents) return;
      // Read also when a held half only fell due: its other half may be
      // queued by now, if this thread was slow to get here.
      const auto empty_at = drain();
      if (!empty_at) return;
      // A half is decided alone only if the queue was empty after its time.
      for (const auto& move : watch_moves::expire(moves, *empty_at)) apply(move);
      replay(Clock::now());
      // Every rename read so far is decided: a folder missed before cannot
      // turn up under a new path any more, nor can a folder found away from
      // its path.
      if (moves.held.empty()) {
        missed_folder = false;
        report_adrift(true);
      }
    }
  }

  void stop() {
    if (!thread.joinable()) return;
    stopping = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
    thread.join();
  }
};

Result<Watcher> Watcher::start(const fs::path& root, WatchHandler handler) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->inotify.reset(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (impl->inotify.get() < 0) return fail("couldn't create a file watcher: " + errno_text(errno));
  impl->wake.reset(eventfd(0, EFD_CLOEXEC));
  if (impl->wake.get() < 0) return fail("couldn't create a file watcher: " + errno_text(errno));
  if (inotify_add_watch(impl->inotify.get(), root.c_str(), kRootMask) < 0) {
    return fail("couldn't watch " + root.string() + ": " + watch_failure(errno));
  }
  impl->root = root;
  // Before the walk: a file changed while its folder is still to be watched
  // counts as changed after the start.
  impl->since = file_stamp_after_now();
  impl->add_tree(root, false, /*follow=*/true);
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->run(); });
  return Watcher(std::move(impl));
}

Watcher::Watcher(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Watcher::Watcher(Watcher&&) noexcept = default;
Watcher& Watcher::operator=(Watcher&& other) noexcept {
  if (this != &other) {
    stop();
    m_impl = std::move(other.m_impl);
  }
  return *this;
}
Watcher::~Watcher() { stop(); }

void Watcher::stop() {
  if (m_impl) m_impl->stop();
}

}  // namespace quorvane::platform
