#include "lib/uploader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>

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

// Following symbolic links; nothing when the path is not a regular file now.
std::optional<Snapshot> regular_file(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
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

struct UploadTask {
  fs::path path;
  Config config;
  std::shared_ptr<const UploaderEnv> env;
  Snapshot seen_as;
};

// Sends one "upload" event; a lost event stops nothing, the upload least of all.
void emit_upload(const UploaderEnv& env, const fs::path& path, std::string_view name, std::string_view status,
                 std::string_view message) {
  if (!env.emit) return;
  try {
    env.emit("upload", upload_event(path, name, status, message));
  } catch (...) {
  }
}

void run_upload(const UploadTask& task) {
  const std::string name = display_name(task.path, "photo");
  auto emit = [&](std::string_view status, std::string_view message) {
    emit_upload(*task.env, task.path, name, status, message);
  };
  emit("start", "");
  const auto result = upload_file(task.path, task.config, task.env->timeouts);
  if (result) {
    emit("done", "");
  } else {
    emit("error", result.error().message);
  }
}

// Queues the upload once the file has stopped changing since the last look.
void settle(std::shared_ptr<UploadTask> task, std::chrono::milliseconds delay) {
  runtime::spawn_after(delay, [task] {
    const auto now = regular_file(task->path);
    if (now && !(*now == task->seen_as)) {
      task->seen_as = *now;
      settle(task, task->env->recheck);
      return;
    }
    // Unchanged, or gone: a vanished file is reported by the upload's own error.
    upload_queue().push([task] { run_upload(*task); });
  });
}

// A folder the watch cannot cover goes into the log as a failed row that
// reads "Cannot watch <folder>: <reason>": the photos that land there would
// otherwise never be sent, without a word. Lost events are not told: the
// watcher reads the tree anew and reports what they would have.
void tell(const UploaderEnv& env, const WatchError& error) {
  if (error.kind != WatchError::Kind::unwatched) return;
  emit_upload(env, error.folder, encoding::lossy_utf8("Cannot watch " + error.folder.native()), "error", error.reason);
}

void on_watch_event(AppState& state, const Config& config, const std::shared_ptr<const UploaderEnv>& env,
                    WatchResult result) {
  if (!result) {
    tell(*env, result.error());
    return;
  }
  if (result->kind != WatchEvent::Kind::create && result->kind != WatchEvent::Kind::rename) return;
  for (const fs::path& path : result->paths) {
    if (!is_photo_path(path)) continue;
    const auto snapshot = regular_file(path);
    if (!snapshot) continue;
    {
      std::lock_guard lock(state.seen.mutex);
      if (!state.seen.paths.insert(path.native()).second) continue;
    }
    settle(std::make_shared<UploadTask>(UploadTask{path, config, env, *snapshot}), env->settle);
  }
}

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

  auto shared_env = std::make_shared<const UploaderEnv>(env);
  auto watcher = Watcher::start(config.folder, [&state, config, shared_env](WatchResult event) {
    on_watch_event(state, config, shared_env, std::move(event));
  });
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
