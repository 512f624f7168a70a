// The Linux watcher: one inotify instance with a watch per directory of the
// tree (watch_paths.h), added by walks of the tree (watch_walks.h), and read
// on a thread of its own; an eventfd wakes that thread to stop, and the poll
// wakes on its own when a held rename half is due (watch_moves.h). When the
// kernel's event queue overflows, events are lost for good: the watcher then
// reads the tree anew from disk.

#include "platform/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/linux/fd.h"
#include "platform/linux/watch_moves.h"
#include "platform/linux/watch_paths.h"
#include "platform/linux/watch_reports.h"
#include "platform/linux/watch_walks.h"

namespace quorvane::platform {
namespace fs = std::filesystem;
using watch_moves::Clock;

namespace {

// The root alone is also watched for leaving its path: its parent is not
// watched, and the paths of everything below would be wrong from then on.
constexpr uint32_t kRootMask = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF;

std::string errno_text(int error) { return std::generic_category().message(error); }

}  // namespace

struct Watcher::Impl {
  Impl(Fd inotify_fd, Fd wake_fd, const fs::path& root, WatchHandler handler)
      : inotify(std::move(inotify_fd)),
        wake(std::move(wake_fd)),
        reports(std::move(handler)),
        watches(root),
        walks(inotify.get(), watches, moves, reports, stopping, decided) {}

  Fd inotify;
  Fd wake;
  Reports reports;
  watch_paths::Watches watches;
  watch_moves::Pending moves;  // folders renamed away whose other half has not come yet
  std::atomic<bool> stopping{false};  // walks and reads end early once it is set
  bool decided = false;               // a held half was decided since the kept events were last looked at
  Walks walks;
  timespec since{};  // files stamped from this time on changed after the watch started
  // Events of files in folders that were not where their watch had them:
  // renamed since, by a rename still to be read, which tells where the files
  // are now.
  std::vector<watch_moves::Event> adrift;
  std::thread thread;

  const fs::path& root() const { return watches.root(); }

  void apply(const watch_moves::Move& move) {
    using Kind = watch_moves::Move::Kind;
    decided = true;
    switch (move.kind) {
      case Kind::within: {
        const bool moved_watched = watches.move_within(move.from, move.to, move.watches);
        if (!moved_watched || walks.missed_folder) walks.cover(move.to);
        break;
      }
      case Kind::out:
        for (const int wd : watches.move_out(move.watches)) inotify_rm_watch(inotify.get(), wd);
        break;
      case Kind::in:
        walks.add_tree(move.to, true);  // moved in from outside: what it holds is new here
        break;
    }
    report_adrift(false);
  }

  void report(const fs::path& path, uint32_t mask) {
    reports.deliver(WatchEvent{mask & IN_CREATE ? WatchEvent::Kind::create : WatchEvent::Kind::rename, {path}});
  }

  // Reports the adrift events whose folders are now where their watches have
  // them, or, once every rename read is decided (`settled`), all of them
  // under the paths their watches have; those of folders no longer watched
  // (gone, or out of the tree) go.
  void report_adrift(bool settled) {
    for (auto& event : std::exchange(adrift, {})) {
      const watch_paths::Watched* watched = watches.find(event.wd);
      if (!watched) continue;
      if (settled || watches.at_path(*watched)) {
        report(watched->path / event.name, event.mask);
      } else {
        adrift.push_back(std::move(event));
      }
    }
  }

  void handle(const watch_moves::Event& event, Clock::time_point now) {
    if (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF)) {
      // Files that land there from now on would be reported under the path
      // the user chose, where they are not.
      reports.cannot_watch(root(), "the folder was moved, renamed or removed");
      return;
    }
    if (event.mask & IN_IGNORED) {
      watches.erase(event.wd);
      return;
    }
    const watch_paths::Watched* watched = watches.find(event.wd);
    if (!watched) return;
    // IN_ISDIR marks real folders only: a link to one is an entry like a file.
    const bool dir = (event.mask & IN_ISDIR) != 0;
    if (!dir && !watches.at_path(*watched)) {
      adrift.push_back(event);  // where the file is now, its folder's rename still to come tells
      return;
    }
    const fs::path path = event.name.empty() ? watched->path : watched->path / event.name;
    if (event.mask & IN_CREATE) {
      report(path, event.mask);
      if (dir) walks.add_tree(path, true);
    } else if (event.mask & (IN_MOVED_FROM | IN_MOVED_TO)) {
      report(path, event.mask);
      if (!dir) return;
      watch_moves::Half half;
      half.cookie = event.cookie;
      half.path = path;
      if (event.mask & IN_MOVED_FROM) {
        half.side = watch_moves::Half::Side::from;
        half.watches = watches.under(path);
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

  // After events were lost: what was held or kept came from before the
  // loss, and the disk now answers for it.
  void rebuild() {
    moves = {};
    adrift.clear();
    walks.rebuild(since);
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
        reports.cannot_watch(root(), errno_text(errno));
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
        reports.deliver(tl::unexpected(
            WatchError{WatchError::Kind::lost, root(), "too many file-system events at once: some were missed"}));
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
    reports.on_thread();
    pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, poll_timeout()) < 0) {
        if (errno == EINTR) continue;
        reports.cannot_watch(root(), errno_text(errno));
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
        walks.missed_folder = false;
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
  Fd inotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (inotify.get() < 0) return fail("couldn't create a file watcher: " + errno_text(errno));
  Fd wake(eventfd(0, EFD_CLOEXEC));
  if (wake.get() < 0) return fail("couldn't create a file watcher: " + errno_text(errno));
  if (inotify_add_watch(inotify.get(), root.c_str(), kRootMask) < 0) {
    return fail("couldn't watch " + root.string() + ": " + watch_failure(errno));
  }
  auto impl = std::make_unique<Impl>(std::move(inotify), std::move(wake), root, std::move(handler));
  // Before the walk: a file changed while its folder is still to be watched
  // counts as changed after the start.
  impl->since = file_stamp_after_now();
  impl->walks.add_tree(root, false, /*follow=*/true);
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
