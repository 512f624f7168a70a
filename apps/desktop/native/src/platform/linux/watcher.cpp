// The Linux watcher: one inotify instance with a watch per directory of the
// tree, read on a thread of its own; an eventfd wakes that thread to stop.

#include "platform/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace quorvane::platform {
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO;

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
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

std::string errno_text(int error) { return std::generic_category().message(error); }

bool is_under(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/');
}

}  // namespace

struct Watcher::Impl {
  Fd inotify;
  Fd wake;
  WatchHandler handler;
  std::unordered_map<int, fs::path> dirs;  // watch descriptor → directory; watcher thread only once started
  // Folders that moved away in the events read so far, by rename cookie. The
  // kernel queues both halves of a rename at once, so a folder still here once
  // the queue is empty has left the tree.
  std::unordered_map<uint32_t, fs::path> moved_away;
  std::thread thread;

  void deliver(Result<WatchEvent> event) {
    try {
      handler(std::move(event));
    } catch (...) {
      // The handler's failures are its own; the watch goes on.
    }
  }

  // Watches `dir` and every folder below it (links followed; a folder reached
  // twice is watched once). With `report`, files found are delivered as created.
  void add_tree(const fs::path& dir, bool report) {
    const int wd = inotify_add_watch(inotify.get(), dir.c_str(), kMask);
    if (wd < 0 || dirs.contains(wd)) return;
    dirs.emplace(wd, dir);
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& entry = it->path();
      std::error_code type_ec;
      if (fs::is_directory(entry, type_ec)) {
        add_tree(entry, report);
      } else if (report) {
        deliver(WatchEvent{WatchEvent::Kind::create, {entry}});
      }
    }
  }

  void forget_tree(const fs::path& dir) {
    const std::string prefix = dir.native();
    for (auto it = dirs.begin(); it != dirs.end();) {
      if (is_under(it->second.native(), prefix)) {
        inotify_rm_watch(inotify.get(), it->first);
        it = dirs.erase(it);
      } else {
        ++it;
      }
    }
  }

  // A folder moved within the tree keeps its watches (they follow the folder
  // itself); only the paths they report change.
  void repath(const fs::path& from, const fs::path& to) {
    const std::string prefix = from.native();
    for (auto& [wd, dir] : dirs) {
      if (is_under(dir.native(), prefix)) dir = to.native() + dir.native().substr(prefix.size());
    }
  }

  void handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      deliver(fail("too many file-system events at once: some were missed"));
      return;
    }
    if (event.mask & IN_IGNORED) {
      dirs.erase(event.wd);
      return;
    }
    const auto it = dirs.find(event.wd);
    if (it == dirs.end()) return;
    // Both halves of a rename are queued together, so anything between them
    // from inside a folder that moved away happened after it left the tree.
    for (const auto& [cookie, dir] : moved_away) {
      if (is_under(it->second.native(), dir.native())) return;
    }
    const fs::path path = event.len > 0 ? it->second / event.name : it->second;
    std::error_code ec;
    if (event.mask & IN_CREATE) {
      deliver(WatchEvent{WatchEvent::Kind::create, {path}});
      if (fs::is_directory(path, ec)) add_tree(path, true);
    } else if (event.mask & IN_MOVED_FROM) {
      if (event.mask & IN_ISDIR) moved_away[event.cookie] = path;
      deliver(WatchEvent{WatchEvent::Kind::rename, {path}});
    } else if (event.mask & IN_MOVED_TO) {
      deliver(WatchEvent{WatchEvent::Kind::rename, {path}});
      if (const auto from = moved_away.find(event.cookie); from != moved_away.end()) {
        repath(from->second, path);
        moved_away.erase(from);
      } else if (fs::is_directory(path, ec)) {
        add_tree(path, true);  // moved in from outside: what it holds is new here
      }
    }
  }

  // Reads and handles every queued event; false when reading failed for good.
  bool drain() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(inotify.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) break;
        deliver(fail("file watcher: " + errno_text(errno)));
        return false;
      }
      for (ssize_t offset = 0; offset < n;) {
        // The kernel pads each record so that the next one stays aligned.
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        handle(*event);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    // Watches below a folder that left the tree would report stale paths.
    for (const auto& [cookie, dir] : moved_away) forget_tree(dir);
    moved_away.clear();
    return true;
  }

  void run() {
    pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        deliver(fail("file watcher: " + errno_text(errno)));
        return;
      }
      if (fds[1].revents) return;
      if (!drain()) return;
    }
  }

  void stop() {
    if (!thread.joinable()) return;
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
  if (inotify_add_watch(impl->inotify.get(), root.c_str(), kMask) < 0) {
    return fail("couldn't watch " + root.string() + ": " + errno_text(errno));
  }
  impl->add_tree(root, false);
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
