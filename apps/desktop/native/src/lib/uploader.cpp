#include "lib/uploader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "lib/encoding.h"
#include "lib/runtime.h"
#include "lib/upload.h"
#include "quorvane_cull_engine/ascii.h"

namespace quorvane_lib {
namespace {

namespace fs = std::filesystem;
using quorvane::platform::WatchError;
using quorvane::platform::WatchEvent;
using quorvane::platform::Watcher;
using quorvane::platform::WatchResult;

constexpr std::array<std::string_view, 8> kPhotoExtensions = {"jpg", "jpeg", "png", "tif", "tiff", "webp", "heic", "heif"};

using Clock = std::chrono::steady_clock;

// What tells a file that is still being written from one that is complete.
struct Snapshot {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const Snapshot& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

// Whether the file was written to since it was `closed`: another file, or
// grown, shrunk or stamped later. A tool that sets the time back after
// closing (a copy that keeps the original's times) wrote nothing.
bool written_since(const Snapshot& closed, const Snapshot& now) {
  const bool later = now.modified.tv_sec != closed.modified.tv_sec ? now.modified.tv_sec > closed.modified.tv_sec
                                                                   : now.modified.tv_nsec > closed.modified.tv_nsec;
  return now.device != closed.device || now.inode != closed.inode || now.size != closed.size || later;
}

// Following symbolic links; nothing when the path is not a regular file now.
// `gone`: there is nothing at the path at all.
std::optional<Snapshot> regular_file(const fs::path& path, bool* gone = nullptr) {
  struct stat info {};
  const bool found = ::stat(path.c_str(), &info) == 0;
  if (gone) *gone = !found && errno == ENOENT;
  if (!found || !S_ISREG(info.st_mode)) return std::nullopt;
  return Snapshot{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// Runs uploads of watched files on the blocking pool, a few at a time, in the
// order they were queued. Process-wide: uploads outlive the watch that found them.
class UploadQueue {
 public:
  void push(std::function<void()> job) {
    {
      std::lock_guard lock(m_mutex);
      m_jobs.push_back(std::move(job));
      if (m_running >= kParallelUploads) return;
      ++m_running;
    }
    // With no thread to be had, this one sends the queue itself, rather than
    // leave a photo waiting until another one lands.
    if (!runtime::spawn_blocking([this] { drain(); })) drain();
  }

 private:
  void drain() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(m_mutex);
        if (m_jobs.empty()) {
          --m_running;
          return;
        }
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      try {
        job();
      } catch (...) {
        // An upload that throws has nothing left to report; the queue goes on.
      }
    }
  }

  std::mutex m_mutex;
  std::deque<std::function<void()>> m_jobs;
  size_t m_running = 0;
};

UploadQueue& upload_queue() {
  static auto* queue = new UploadQueue();  // never destroyed: pool threads may still use it at exit
  return *queue;
}

std::string display_name(const fs::path& path, std::string_view fallback) {
  const std::string last = path.filename().native();
  return encoding::is_utf8(last) ? last : std::string(fallback);
}

// Sends one "upload" event; a lost event stops nothing, the upload least of all.
void emit_upload(const UploaderEnv& env, const fs::path& path, std::string_view name, std::string_view status,
                 std::string_view message) {
  if (!env.emit) return;
  try {
    env.emit("upload", upload_event(path, name, status, message));
  } catch (...) {
  }
}

void run_upload(const fs::path& path, const Config& config, const UploaderEnv& env) {
  const std::string name = display_name(path, "photo");
  emit_upload(env, path, name, "start", "");
  const auto result = upload_file(path, config, env.timeouts);
  if (result) {
    emit_upload(env, path, name, "done", "");
  } else {
    emit_upload(env, path, name, "error", result.error().message);
  }
}

// Looks that find nothing at a photo's path before its upload is sent for
// its error: a rename of its folder may be on its way to the watch.
constexpr int kMissingLooks = 2;

}  // namespace

// One photo, from the event that found it to the end of its upload. The
// watch's handler moves it along renames; looks on the runtime's timers
// decide when it is complete.
struct QueuedUpload {
  enum class Stage {
    waiting,    // looked at until complete
    parked,     // not where a photo is sent from (no file, or a name that is not a photo's) until a rename
    uploading,  // sent, or being sent: never again
    missed,     // sent for its error, nothing being at its path; a rename that tells where it went sends it
  };

  Config config;
  std::shared_ptr<const UploaderEnv> env;

  std::mutex mutex;
  Stage stage = Stage::waiting;
  fs::path path;  // where the photo is now, as far as the watch has told
  bool looking = false;  // a look is set on the timers
  Snapshot last;         // as the last look found it
  Clock::time_point changed_at;
  std::optional<Snapshot> closed_as;  // as it was when its writer closed it (or it was renamed into place)
  Clock::time_point closed_at;
  int missing = 0;  // looks in a row that found nothing at `path`
};

namespace {

void look(const std::shared_ptr<QueuedUpload>& upload);

// Sets the next look, unless one is set already. Takes the photo's lock.
void look_after(const std::shared_ptr<QueuedUpload>& upload, Clock::duration delay) {
  {
    std::lock_guard lock(upload->mutex);
    if (upload->looking) return;
    upload->looking = true;
  }
  runtime::spawn_after(delay, [upload] { look(upload); });
}

// Starts the upload; the photo's lock is held.
void send(const std::shared_ptr<QueuedUpload>& upload, QueuedUpload::Stage stage) {
  upload->stage = stage;
  upload_queue().push([upload, path = upload->path] { run_upload(path, upload->config, *upload->env); });
}

void look(const std::shared_ptr<QueuedUpload>& upload) {
  using Stage = QueuedUpload::Stage;
  const UploaderEnv& env = *upload->env;
  fs::path path;
  {
    std::lock_guard lock(upload->mutex);
    upload->looking = false;
    if (upload->stage != Stage::waiting) return;
    path = upload->path;
  }
  bool gone = false;
  const auto now = regular_file(path, &gone);
  const auto at = Clock::now();
  std::unique_lock lock(upload->mutex);
  if (upload->stage != Stage::waiting || upload->looking) return;
  Clock::duration next = env.recheck;
  if (upload->path != path) {
    next = Clock::duration::zero();  // renamed while looked at: look where it is now
  } else if (!now) {
    // Nothing there, or no regular file: the upload tells what is wrong.
    if (gone && ++upload->missing < kMissingLooks) {
      next = env.recheck;
    } else {
      send(upload, gone ? Stage::missed : Stage::uploading);
      return;
    }
  } else {
    upload->missing = 0;
    if (!(*now == upload->last)) {
      upload->last = *now;
      upload->changed_at = at;
    }
    if (upload->closed_as && !written_since(*upload->closed_as, *now)) {
      // Closed by its writer, and untouched since: complete once that has
      // lasted `settle`.
      if (at >= upload->closed_at + env.settle) {
        send(upload, Stage::uploading);
        return;
      }
      next = upload->closed_at + env.settle - at;
    } else {
      // Still open, or opened again: complete once it has been left alone for long.
      if (at >= upload->changed_at + env.quiet) {
        send(upload, Stage::uploading);
        return;
      }
      next = std::min<Clock::duration>(env.recheck, upload->changed_at + env.quiet - at);
    }
  }
  lock.unlock();
  look_after(upload, next);
}

// A folder the watch cannot cover goes into the log as a failed row that
// reads "Cannot watch <folder>: <reason>": the photos that land there would
// otherwise never be sent, without a word. Lost events are not told: the
// watcher reads the tree anew and reports what they would have.
void tell(const UploaderEnv& env, const WatchError& error) {
  if (error.kind != WatchError::Kind::unwatched) return;
  emit_upload(env, error.folder, encoding::lossy_utf8("Cannot watch " + error.folder.native()), "error", error.reason);
}

using Queued = std::map<std::string, std::shared_ptr<QueuedUpload>>;

struct Handler {
  AppState& state;
  Config config;
  std::shared_ptr<const UploaderEnv> env;

  // A photo made or moved in at `path`; `closed`: it came by a rename, so
  // its writer is done with it. A path queued already is not queued again,
  // unless what was queued there found no photo.
  void found(const fs::path& path, bool closed) {
    if (!is_photo_path(path)) return;
    bool gone = false;
    const auto snapshot = regular_file(path, &gone);
    if (!snapshot && !gone) return;  // a folder, say
    std::shared_ptr<QueuedUpload> upload;
    {
      std::lock_guard lock(state.seen.mutex);
      auto& slot = state.seen.paths[path.native()];
      if (slot) {
        std::lock_guard photo(slot->mutex);
        if (slot->stage != QueuedUpload::Stage::parked || !snapshot) return;
        slot->stage = QueuedUpload::Stage::waiting;
      } else {
        slot = std::make_shared<QueuedUpload>();
        slot->config = config;
        slot->env = env;
        slot->path = path;
        // Gone as soon as made: a rename, still to be told, may take it on.
        if (!snapshot) slot->stage = QueuedUpload::Stage::parked;
      }
      upload = slot;
      std::lock_guard photo(upload->mutex);
      if (!snapshot) return;
      upload->last = *snapshot;
      upload->changed_at = Clock::now();
      upload->missing = 0;
      if (closed) {
        upload->closed_as = snapshot;
        upload->closed_at = upload->changed_at;
      }
    }
    look_after(upload, env->settle);
  }

  // A writer closed the file at `path`.
  void written(const fs::path& path) {
    const auto snapshot = regular_file(path);
    if (!snapshot) return;
    std::lock_guard lock(state.seen.mutex);
    const auto it = state.seen.paths.find(path.native());
    if (it == state.seen.paths.end()) return;
    std::lock_guard photo(it->second->mutex);
    it->second->closed_as = snapshot;
    it->second->closed_at = Clock::now();
  }

  // `from` was renamed to `to` within the tree: the photos queued at or
  // below `from` are there now. One still to be sent follows (and waits
  // while its name is not a photo's); one sent is known at its new path, so
  // it is not sent again.
  void renamed(const fs::path& from, const fs::path& to) {
    using Stage = QueuedUpload::Stage;
    const auto now_at_to = regular_file(to);
    std::vector<std::shared_ptr<QueuedUpload>> to_look;
    {
      std::lock_guard lock(state.seen.mutex);
      Queued& queued = state.seen.paths;
      std::vector<std::pair<std::string, std::shared_ptr<QueuedUpload>>> moved;
      const auto take = [&](Queued::iterator it) {
        moved.emplace_back(to.native() + it->first.substr(from.native().size()), std::move(it->second));
        return queued.erase(it);
      };
      if (const auto it = queued.find(from.native()); it != queued.end()) take(it);
      const std::string below = from.native() + '/';
      for (auto it = queued.lower_bound(below); it != queued.end() && it->first.starts_with(below);) it = take(it);
      for (auto& [path, upload] : moved) {
        auto& slot = queued[path];
        if (slot) {
          // The rename replaced a file that was queued: what it stood for is gone.
          std::lock_guard photo(slot->mutex);
          if (slot->stage == Stage::waiting) slot->stage = Stage::parked;
        }
        slot = upload;
        std::lock_guard photo(upload->mutex);
        upload->path = path;
        const bool photo_name = is_photo_path(upload->path);
        if (upload->stage == Stage::waiting && !photo_name) {
          upload->stage = Stage::parked;
        } else if ((upload->stage == Stage::parked || upload->stage == Stage::missed) && photo_name) {
          upload->stage = Stage::waiting;
          upload->missing = 0;
          upload->changed_at = Clock::now();
          to_look.push_back(upload);
        }
      }
      if (moved.empty()) {
        // A file renamed onto a queued path replaces it: complete, as anything renamed into place.
        if (const auto it = queued.find(to.native()); it != queued.end()) {
          if (now_at_to) {
            std::lock_guard photo(it->second->mutex);
            it->second->closed_as = now_at_to;
            it->second->closed_at = Clock::now();
          }
          return;
        }
      }
    }
    for (const auto& upload : to_look) look_after(upload, env->settle);
    found(to, /*closed=*/true);
  }

  void operator()(WatchResult result) {
    if (!result) {
      tell(*env, result.error());
      return;
    }
    const auto& paths = result->paths;
    switch (result->kind) {
      case WatchEvent::Kind::create:
        for (const fs::path& path : paths) found(path, /*closed=*/false);
        break;
      case WatchEvent::Kind::written:
        for (const fs::path& path : paths) written(path);
        break;
      case WatchEvent::Kind::rename:
        if (paths.size() == 2) {
          renamed(paths[0], paths[1]);
        } else {
          // Across the tree's edge: what came in is new, what went out is
          // told by its upload's error.
          for (const fs::path& path : paths) found(path, /*closed=*/true);
        }
        break;
      case WatchEvent::Kind::other:
        break;
    }
  }
};

}  // namespace

bool is_photo_path(const fs::path& path) {
  const std::string name = path.filename().native();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = name.substr(dot + 1);
  if (!encoding::is_utf8(ext)) return false;
  return std::find(kPhotoExtensions.begin(), kPhotoExtensions.end(), quorvane::ascii::to_lower(ext)) !=
         kPhotoExtensions.end();
}

nlohmann::ordered_json upload_event(const fs::path& path, std::string_view name, std::string_view status,
                                    std::string_view message) {
  nlohmann::ordered_json event;
  event["id"] = encoding::lossy_utf8(path.native());
  event["name"] = std::string(name);
  event["status"] = std::string(status);
  event["message"] = encoding::lossy_utf8(message);
  return event;
}

quorvane::Result<void> start_uploader(AppState& state, const Config& config, const UploaderEnv& env) {
  struct stat info {};
  if (config.folder.empty() || ::stat(config.folder.c_str(), &info) != 0) return quorvane::fail("Folder not found.");

  {
    std::lock_guard lock(state.seen.mutex);
    state.seen.paths.clear();
  }

  auto watcher = Watcher::start(config.folder, Handler{state, config, std::make_shared<const UploaderEnv>(env)});
  if (!watcher) return tl::unexpected(watcher.error());

  std::lock_guard lock(state.watcher.mutex);
  if (state.watcher.watcher) state.watcher.watcher->stop();
  state.watcher.watcher = std::move(*watcher);
  return {};
}

void stop_uploader(AppState& state) {
  std::lock_guard lock(state.watcher.mutex);
  if (state.watcher.watcher) state.watcher.watcher->stop();
  state.watcher.watcher.reset();
}

}  // namespace quorvane_lib
