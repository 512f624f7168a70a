// The Linux watcher: one inotify instance with a watch per directory of the
// tree (watch_paths.h), added by walks of the tree (watch_walks.h), and read
// on a thread of its own; an eventfd wakes that thread to stop, another when
// a thread waits for it to catch up (WatchSync), and the poll wakes on its
// own when a held rename half is due (watch_moves.h). When the kernel's event
// queue overflows, events are lost for good: the watcher then reads the tree
// anew from disk.

#include "platform/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/linux/fd.h"
#include "platform/linux/watch_moves.h"
#include "platform/linux/watch_paths.h"
#include "platform/linux/watch_reports.h"
#include "platform/linux/watch_walks.h"

namespace quorvane::platform {
namespace fs = std::filesystem;
using watch_moves::Clock;

namespace {

// The root alone is also watched for leaving its path (the walks add the
// rest of the mask), and so is each folder above it: from then on, the paths
// of everything in the tree would be wrong.
constexpr uint32_t kSelfMask = IN_MOVE_SELF | IN_DELETE_SELF;

constexpr std::string_view kUnmounted = "the drive was unmounted";

}  // namespace

struct WatchSync::State {
  struct Request {
    std::function<void()> done;
    fs::path reread;
    Clock::time_point asked;
    // When the queue was first found empty after it was asked: everything
    // that waited then has been read by this time.
    std::optional<Clock::time_point> read_by;
  };

  std::mutex mutex;
  std::vector<Request> requests;
  bool running = false;  // a watcher's thread answers requests
  Fd wake;               // written for each request while one runs

  // Answers every request still waiting, and from now on each at once: no
  // thread reads the events any more.
  void end() {
    std::vector<Request> left;
    {
      std::lock_guard lock(mutex);
      running = false;
      left = std::exchange(requests, {});
    }
    for (Request& request : left) request.done();
  }
};

WatchSync::WatchSync() : m_state(std::make_shared<State>()) {}

void WatchSync::after_pending(std::function<void()> done, fs::path reread) const {
  {
    std::lock_guard lock(m_state->mutex);
    if (m_state->running) {
      m_state->requests.push_back({std::move(done), std::move(reread), Clock::now(), std::nullopt});
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(m_state->wake.get(), &one, sizeof one);
      return;
    }
  }
  done();
}

struct Watcher::Impl {
  Impl(Fd inotify_fd, Fd wake_fd, std::shared_ptr<WatchSync::State> sync_state, watch_paths::Watched root,
       WatchHandler handler)
      : inotify(std::move(inotify_fd)),
        wake(std::move(wake_fd)),
        sync(std::move(sync_state)),
        reports(std::move(handler)),
        root_folder(std::move(root)),
        watches(root_folder.path),
        walks(inotify.get(), watches, moves, reports, stopping) {}

  Fd inotify;
  Fd wake;
  std::shared_ptr<WatchSync::State> sync;
  Reports reports;
  const watch_paths::Watched root_folder;  // the watched folder as it was at the start
  int root_wd = -1;
  std::unordered_set<int> above;  // the watches of the folders above the root
  watch_paths::Watches watches;
  watch_moves::Pending moves;         // renames whose other half has not come yet
  std::atomic<bool> stopping{false};  // walks and reads end early once it is set
  // A rename was decided since the kept and the adrift events were last
  // looked at.
  bool decided = false;
  Walks walks;
  timespec since{};  // files stamped from this time on changed after the watch started
  // Events in folders that were not where their watches had them: renamed
  // since, by a rename still to be read, which tells where they are now.
  std::vector<watch_moves::Event> adrift;
  std::thread thread;

  const fs::path& root() const { return watches.root(); }

  void apply(const watch_moves::Move& move) {
    using Kind = watch_moves::Move::Kind;
    decided = true;
    // Told before what a folder's walk finds in it: a path known under the
    // old name is known under the new one by then.
    switch (move.kind) {
      case Kind::within:
        reports.deliver(WatchEvent{WatchEvent::Kind::rename, {move.from, move.to}});
        if (move.folder && (!watches.move_within(move.from, move.to, move.watches) || walks.may_have_missed_folder())) {
          walks.cover(move.to);
        }
        break;
      case Kind::out:
        reports.deliver(WatchEvent{WatchEvent::Kind::rename, {move.from}});
        for (const int wd : watches.move_out(move.watches)) inotify_rm_watch(inotify.get(), wd);
        break;
      case Kind::in:
        reports.deliver(WatchEvent{WatchEvent::Kind::rename, {move.to}});
        if (move.folder) walks.add_tree(move.to, true);  // moved in from outside: what it holds is new here
        break;
    }
  }

  // Handles the adrift events whose folders are now where their watches may
  // have them, or, once every rename read is decided (`settled`), all of
  // them under the paths their watches have; those of folders no longer
  // watched (gone, or out of the tree) go.
  void report_adrift(bool settled, Clock::time_point now) {
    std::vector<watch_moves::Event> still;
    for (auto& event : std::exchange(adrift, {})) {
      watch_paths::Watched* watched = watches.find(event.wd);
      if (!watched) continue;
      if (!watch_moves::has_partner(still, event) && (watches.locate(*watched) || settled)) {
        const fs::path folder = watched->path;
        dispatch(event, folder, now);
      } else {
        still.push_back(std::move(event));
      }
    }
    adrift = std::move(still);
  }

  void handle(const watch_moves::Event& event, Clock::time_point now) {
    if (event.mask & IN_IGNORED) {
      above.erase(event.wd);
      watches.erase(event.wd);
      return;
    }
    if (event.mask & IN_UNMOUNT) {
      unmounted(event.wd);
      return;
    }
    if (event.mask & kSelfMask) {
      root_moved();  // only the root and the folders above it are watched for these
      return;
    }
    watch_paths::Watched* watched = watches.find(event.wd);
    if (!watched) return;
    if (!watches.locate(*watched) || watch_moves::has_partner(adrift, event)) {
      adrift.push_back(event);
      return;
    }
    const fs::path folder = watched->path;
    dispatch(event, folder, now);
  }

  // Handles an event of the folder now at `folder`.
  void dispatch(const watch_moves::Event& event, const fs::path& folder, Clock::time_point now) {
    if (event.name.empty()) return;
    const fs::path path = folder / event.name;
    // IN_ISDIR marks real folders only: a link to one is an entry like a file.
    const bool dir = (event.mask & IN_ISDIR) != 0;
    if (event.mask & IN_CREATE) {
      reports.created(path);
      if (dir) walks.add_tree(path, true);
    } else if (event.mask & IN_CLOSE_WRITE) {
      reports.deliver(WatchEvent{WatchEvent::Kind::written, {path}});
    } else if (event.mask & (IN_MOVED_FROM | IN_MOVED_TO)) {
      watch_moves::Half half;
      half.side = event.mask & IN_MOVED_FROM ? watch_moves::Half::Side::from : watch_moves::Half::Side::to;
      half.cookie = event.cookie;
      half.path = path;
      half.folder = dir;
      if (dir && half.side == watch_moves::Half::Side::from) half.watches = watches.under(path);
      if (auto move = watch_moves::feed(moves, std::move(half), now)) apply(*move);
    }
  }

  // The drive of a watched folder was unmounted: the system ends every
  // watch on it. Told once, for the highest folder of the tree on it.
  void unmounted(int wd) {
    if (wd == root_wd || above.contains(wd)) {
      reports.cannot_watch(root(), std::string(kUnmounted));
    } else if (const watch_paths::Watched* watched = watches.find(wd)) {
      reports.cannot_watch(watches.outermost(*watched), std::string(kUnmounted));
    }
  }

  // The root, or a folder above it, was renamed, moved or removed: files
  // that land in the tree from then on would be reported under paths where
  // they are not. Told each time the root leaves its path; once it is back
  // (renamed away and back), the watch goes on as before.
  void root_moved() {
    if (watch_paths::holds(root(), root_folder, /*follow=*/true)) {
      reports.forget(root());
    } else {
      reports.cannot_watch(root(), std::string(kRootLeft));
    }
  }

  // Handles `event`, unless a folder rename still to be decided keeps it back.
  void take(watch_moves::Event event, Clock::time_point now) {
    if (!watch_moves::keep(moves, event)) handle(event, now);
  }

  // Handles what decided renames freed: events kept back while a folder's
  // rename was open, and events adrift in a folder that was not at its path;
  // and what that frees in turn.
  void catch_up(Clock::time_point now) {
    // Both flags are taken each time round: what either freed is looked at.
    while (std::exchange(decided, false) | walks.take_found_moved()) {
      for (auto& event : watch_moves::release(moves)) take(std::move(event), now);
      report_adrift(false, now);
    }
  }

  // After events were lost: what was held or kept came from before the
  // loss, and the disk now answers for it.
  void rebuild() {
    moves = {};
    adrift.clear();
    walks.rebuild(since, root_folder);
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
          catch_up(now);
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

  // Whether every rename whose half was read by `read_by` is decided, and no
  // event read by then waits for one still to be read. A half held now may
  // have waited in the queue before a thread asked, however late it was read.
  bool decided_by(Clock::time_point read_by) const {
    return adrift.empty() && std::none_of(moves.held.begin(), moves.held.end(), [&](const auto& held) {
             return held.until - watch_moves::kPairingWindow <= read_by;
           });
  }

  // The folder `dir` inside the tree, or the nearest one above it that is
  // there; nothing outside the tree.
  std::optional<fs::path> folder_at_or_above(fs::path dir) const {
    while (watch_paths::is_under(dir, root())) {
      struct stat info {};
      const bool there = dir == root() ? ::stat(dir.c_str(), &info) == 0 : ::lstat(dir.c_str(), &info) == 0;
      if (there && S_ISDIR(info.st_mode)) return dir;
      if (dir == root()) break;
      dir = dir.parent_path();
    }
    return std::nullopt;
  }

  // Answers the waiting threads whose events have all been handled, once the
  // queue was found empty at `empty_at`; first reads anew the folders they
  // asked for.
  void answer_syncs(Clock::time_point empty_at) {
    std::vector<WatchSync::State::Request> ready;
    {
      std::lock_guard lock(sync->mutex);
      std::erase_if(sync->requests, [&](WatchSync::State::Request& request) {
        if (!request.read_by && request.asked <= empty_at) request.read_by = empty_at;
        if (!request.read_by || !decided_by(*request.read_by)) return false;
        ready.push_back(std::move(request));
        return true;
      });
    }
    if (ready.empty()) return;
    std::unordered_set<std::string> reread;
    for (const auto& request : ready) {
      if (request.reread.empty()) continue;
      const auto folder = folder_at_or_above(request.reread);
      if (folder && reread.insert(folder->native()).second) walks.reread(*folder, since);
    }
    catch_up(Clock::now());
    for (auto& request : ready) request.done();
  }

  void run() {
    loop();
    sync->end();
  }

  void loop() {
    reports.on_thread();
    pollfd fds[3] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}, {sync->wake.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 3, poll_timeout()) < 0) {
        if (errno == EINTR) continue;
        reports.cannot_watch(root(), errno_text(errno));
        return;
      }
      if (fds[1].revents) return;
      if (fds[2].revents) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(sync->wake.get(), &count, sizeof count);
      }
      // Read also when a held half only fell due: its other half may be
      // queued by now, if this thread was slow to get here.
      const auto empty_at = drain();
      if (!empty_at) return;
      // A half is decided alone only if the queue was empty after its time.
      for (const auto& move : watch_moves::expire(moves, *empty_at)) apply(move);
      catch_up(Clock::now());
      // Every rename read so far is decided: a folder missed before cannot
      // turn up under a new path any more, nor can a folder found away from
      // its path.
      if (moves.held.empty()) {
        walks.renames_decided();
        report_adrift(true, Clock::now());
        catch_up(Clock::now());
      }
      answer_syncs(*empty_at);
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

Result<Watcher> Watcher::start(const fs::path& root, WatchHandler handler, WatchSync sync) {
  Fd inotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (inotify.get() < 0) return fail("couldn't create a file watcher: " + errno_text(errno));
  Fd wake(eventfd(0, EFD_CLOEXEC));
  if (wake.get() < 0) return fail("couldn't create a file watcher: " + errno_text(errno));
  Fd sync_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (sync_wake.get() < 0) return fail("couldn't create a file watcher: " + errno_text(errno));
  const int root_wd = inotify_add_watch(inotify.get(), root.c_str(), kSelfMask);
  struct stat info {};
  if (root_wd < 0 || ::stat(root.c_str(), &info) != 0) {
    return fail("couldn't watch " + root.string() + ": " + watch_failure(errno));
  }
  auto impl = std::make_unique<Impl>(std::move(inotify), std::move(wake), sync.m_state,
                                     watch_paths::Watched{root, info.st_dev, info.st_ino, {}}, std::move(handler));
  impl->root_wd = root_wd;
  // Best effort: a folder above that cannot be watched only leaves its
  // rename untold.
  fs::path above = fs::absolute(root).lexically_normal();
  if (!above.has_filename()) above = above.parent_path();
  while (above.has_relative_path()) {
    above = above.parent_path();
    const int wd = inotify_add_watch(impl->inotify.get(), above.c_str(), kSelfMask | kAddToFolderWatch);
    if (wd >= 0 && wd != root_wd) impl->above.insert(wd);
  }
  // Before the walk: a file changed while its folder is still to be watched
  // counts as changed after the start.
  impl->since = file_stamp_after_now();
  impl->walks.add_tree(root, false, /*follow=*/true);
  {
    std::lock_guard lock(sync.m_state->mutex);
    sync.m_state->wake = std::move(sync_wake);
    sync.m_state->running = true;
  }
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
