#include "lib/uploader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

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
using quorvane::platform::WatchSync;

constexpr std::array<std::string_view, 8> kPhotoExtensions = {"jpg", "jpeg", "png", "tif", "tiff", "webp", "heic", "heif"};

using Clock = std::chrono::steady_clock;

// Whether the file was written to since it was `closed`: another file, or
// grown, shrunk or stamped later. A tool that sets the time back after
// closing (a copy that keeps the original's times) wrote nothing.
bool written_since(const FileStamp& closed, const FileStamp& now) {
  const bool later = now.modified.tv_sec != closed.modified.tv_sec ? now.modified.tv_sec > closed.modified.tv_sec
                                                                   : now.modified.tv_nsec > closed.modified.tv_nsec;
  return !now.same_file(closed) || now.size != closed.size || later;
}

// What one start of the uploader holds for all its photos, once.
struct Watch {
  Config config;
  UploaderEnv env;
  std::shared_ptr<AppState::Seen> seen;
  WatchSync sync;
};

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

}  // namespace

// One photo from the event that found it until its upload starts. The
// watch's handler moves it along renames; looks on the runtime's timers
// decide when it is complete, and the upload queue starts it.
struct QueuedUpload {
  enum class Stage {
    waiting,   // looked at until complete
    parked,    // under a name that is not a photo's, until a rename gives it one back
    queued,    // complete, waiting its turn in the upload queue
    starting,  // its upload is opening the file
    ended,     // its upload started, it was sent for its error, or its file was replaced
  };

  std::shared_ptr<const Watch> watch;

  std::mutex mutex;
  Stage stage = Stage::waiting;
  fs::path path;   // where the photo is now, as far as the watch has told
  FileStamp file;  // the file it is, as the last look found it
  bool looking = false;  // a look is set on the timers
  Clock::time_point changed_at;
  std::optional<FileStamp> closed_as;  // as it was when its writer closed it (or it was renamed into place)
  Clock::time_point closed_at;
  // As the look that found it complete saw it: its upload starts only from
  // the file as it was then, so a photo written again while it waits its
  // turn is sent as last written, never cut.
  FileStamp complete_as;
  // Found missing, and the watch asked to catch up first: should it still be
  // missing once it has, it is sent for its error.
  bool asked_watch = false;
  // Its upload did not find it where the look that queued it had. Should that
  // happen again with nothing changed in between, it is sent for its error:
  // a path where the look and the upload see different files is not gone
  // round for ever.
  bool start_missed = false;
};

namespace {

using Stage = QueuedUpload::Stage;

void look(const std::shared_ptr<QueuedUpload>& upload);
void start(const std::shared_ptr<QueuedUpload>& upload);

// Runs uploads of watched photos on the blocking pool, a few at a time, in
// the order they became complete. Process-wide: uploads outlive the watch
// that found them.
class UploadQueue {
 public:
  // Never called with a photo's lock held, nor on the watcher's thread.
  void push(std::shared_ptr<QueuedUpload> upload) {
    {
      std::lock_guard lock(m_mutex);
      m_queued.push_back(std::move(upload));
      if (m_running >= kParallelUploads) return;
      ++m_running;
    }
    // With no thread to be had, this one (a look's) sends the queue itself,
    // rather than leave a photo waiting until another one lands.
    if (!runtime::spawn_blocking([this] { drain(); })) drain();
  }

 private:
  void drain() {
    for (;;) {
      std::shared_ptr<QueuedUpload> upload;
      {
        std::lock_guard lock(m_mutex);
        if (m_queued.empty()) {
          --m_running;
          return;
        }
        upload = std::move(m_queued.front());
        m_queued.pop_front();
      }
      try {
        start(upload);
      } catch (...) {
        // An upload that throws has nothing left to report; the queue goes on.
      }
    }
  }

  std::mutex m_mutex;
  std::deque<std::shared_ptr<QueuedUpload>> m_queued;
  size_t m_running = 0;
};

UploadQueue& upload_queue() {
  static auto* queue = new UploadQueue();  // never destroyed: pool threads may still use it at exit
  return *queue;
}

// The words of a photo's error when its upload does not find it: the file
// system's, or that no such file is there when another one is.
std::string not_found_words(const quorvane::Result<UploadFile>& opened) {
  return opened ? std::generic_category().message(ENOENT) : opened.error().message;
}

// Sets the next look, unless one is set already. Takes the photo's lock.
void look_after(const std::shared_ptr<QueuedUpload>& upload, Clock::duration delay) {
  {
    std::lock_guard lock(upload->mutex);
    if (upload->looking) return;
    upload->looking = true;
  }
  runtime::spawn_after(delay, [upload] { look(upload); });
}

// Marks the photo's record with how its upload ended, unless a later start
// has put another photo there; `seen`'s lock and the photo's are held.
void settle_record(AppState::Seen& seen, const QueuedUpload& upload, const FileStamp& file, bool missed) {
  WatchedPhotos::Photo* photo = seen.photos.at(upload.path.native());
  if (!photo || photo->upload.get() != &upload) return;
  photo->upload = nullptr;
  photo->missed = missed;
  if (!file.same_file(photo->file)) {
    seen.photos.change_file(upload.path.native(), file);
  } else {
    photo->file = file;
  }
}

// The photo is not at its path, or another file is: a rename the watch has
// not handled yet may say where it went. The first time, the watch is asked
// to catch up and to read its folder anew, and the photo is looked at once
// that is done; the next, it is sent for its error. Takes the locked photo's
// lock from `lock`.
void missing(const std::shared_ptr<QueuedUpload>& upload, std::unique_lock<std::mutex>& lock) {
  upload->stage = Stage::waiting;
  if (!upload->asked_watch) {
    upload->asked_watch = true;
    upload->looking = true;
    const fs::path folder = upload->path.parent_path();
    const auto watch = upload->watch;
    lock.unlock();
    // The answer comes on the watcher's thread, which must not wait: the
    // look runs on the runtime.
    watch->sync.after_pending([upload] { runtime::spawn_after(Clock::duration::zero(), [upload] { look(upload); }); },
                              folder);
    return;
  }
  const fs::path path = upload->path;
  const FileStamp file = upload->file;
  const auto watch = upload->watch;
  lock.unlock();
  auto opened = UploadFile::open(path);
  const bool back = opened && opened->stamp().same_file(file);
  const std::string why = not_found_words(opened);
  {
    std::lock_guard seen_lock(watch->seen->mutex);
    std::lock_guard photo_lock(upload->mutex);
    if (upload->stage != Stage::waiting) return;
    if (back || upload->path != path) {
      // Back, or told meanwhile where it went: it is looked at there.
      if (!upload->looking) {
        upload->looking = true;
        runtime::spawn_after(Clock::duration::zero(), [upload] { look(upload); });
      }
      return;
    }
    upload->stage = Stage::ended;
    settle_record(*watch->seen, *upload, file, /*missed=*/true);
  }
  const std::string name = display_name(path, "photo");
  emit_upload(watch->env, path, name, "start", "");
  emit_upload(watch->env, path, name, "error", why);
}

void look(const std::shared_ptr<QueuedUpload>& upload) {
  const UploaderEnv& env = upload->watch->env;
  fs::path path;
  {
    std::lock_guard lock(upload->mutex);
    upload->looking = false;
    if (upload->stage != Stage::waiting) return;
    path = upload->path;
  }
  const auto now = regular_file(path);
  const auto at = Clock::now();
  std::unique_lock lock(upload->mutex);
  if (upload->stage != Stage::waiting || upload->looking) return;
  Clock::duration next = env.recheck;
  if (upload->path != path) {
    next = Clock::duration::zero();  // renamed while looked at: look where it is now
  } else if (!now || !now->same_file(upload->file)) {
    missing(upload, lock);
    return;
  } else {
    upload->asked_watch = false;
    if (!(*now == upload->file)) {
      upload->file = *now;
      upload->changed_at = at;
      upload->start_missed = false;
    }
    bool complete = false;
    if (upload->closed_as && !written_since(*upload->closed_as, *now)) {
      // Closed by its writer, and untouched since: complete once that has
      // lasted `settle`.
      complete = at >= upload->closed_at + env.settle;
      next = upload->closed_at + env.settle - at;
    } else {
      // Still open, or opened again: complete once it has been left alone for long.
      complete = at >= upload->changed_at + env.quiet;
      next = std::min<Clock::duration>(env.recheck, upload->changed_at + env.quiet - at);
    }
    if (complete) {
      upload->stage = Stage::queued;
      upload->complete_as = *now;
      lock.unlock();
      upload_queue().push(upload);
      return;
    }
  }
  lock.unlock();
  look_after(upload, next);
}

// Its turn has come: the upload takes the photo where it is now, from the
// file it opens there. Only once that file is the photo's own, as it was
// found complete, does the photo count as sent; until then a rename still
// moves it. A photo whose own file is there but cannot be opened (one this
// account may not read) is sent for that error, once.
void start(const std::shared_ptr<QueuedUpload>& upload) {
  const Watch& watch = *upload->watch;
  for (;;) {
    fs::path path;
    {
      std::lock_guard lock(upload->mutex);
      if (upload->stage != Stage::queued) return;
      upload->stage = Stage::starting;
      path = upload->path;
    }
    auto opened = UploadFile::open(path);
    std::optional<FileStamp> there = opened ? std::optional(opened->stamp()) : std::nullopt;
    if (!opened && opened.error().system != std::errc::no_such_file_or_directory &&
        opened.error().system != std::errc::not_a_directory) {
      there = regular_file(path);  // not opened, yet maybe there: one this account may not read
    }
    std::optional<std::string> failure;  // the error it is sent for, when it cannot be sent
    {
      std::unique_lock seen_lock(watch.seen->mutex);
      std::unique_lock lock(upload->mutex);
      if (upload->stage != Stage::starting) return;  // renamed to a name that is not a photo's, or replaced
      if (upload->path != path) {
        upload->stage = Stage::queued;  // moved while it opened: take it where it is now
        continue;
      }
      if (!there || !there->same_file(upload->file)) {
        if (!upload->start_missed) {
          upload->start_missed = true;
          seen_lock.unlock();
          missing(upload, lock);
          return;
        }
        failure = not_found_words(opened);
        upload->stage = Stage::ended;
        settle_record(*watch.seen, *upload, upload->file, /*missed=*/true);
      } else if (opened && !(opened->stamp() == upload->complete_as)) {
        // Written again since it was found complete: it waits until it is
        // complete again, then takes its turn anew.
        upload->stage = Stage::waiting;
        upload->file = opened->stamp();
        upload->changed_at = Clock::now();
        upload->asked_watch = false;
        upload->start_missed = false;
        lock.unlock();
        seen_lock.unlock();
        look_after(upload, watch.env.recheck);
        return;
      } else {
        if (!opened) failure = opened.error().message;
        upload->stage = Stage::ended;
        settle_record(*watch.seen, *upload, *there, /*missed=*/false);
      }
    }
    const std::string name = display_name(path, "photo");
    emit_upload(watch.env, path, name, "start", "");
    if (failure || !opened) {
      emit_upload(watch.env, path, name, "error", failure.value_or(""));
      return;
    }
    const auto result = upload_file(*opened, path, watch.config, watch.env.timeouts);
    emit_upload(watch.env, path, name, result ? "done" : "error", result ? "" : result.error().message);
    return;
  }
}

// A folder the watch cannot cover goes into the log as a failed row that
// reads "Cannot watch <folder>: <reason>": the photos that land there would
// otherwise never be sent, without a word. Lost events are not told: the
// watcher reads the tree anew and reports what they would have.
void tell(const UploaderEnv& env, const WatchError& error) {
  if (error.kind != WatchError::Kind::unwatched) return;
  emit_upload(env, error.folder, encoding::lossy_utf8("Cannot watch " + error.folder.native()), "error", error.reason);
}

// Whether `file`, met somewhere in the tree, is the photo `photo`. One
// whose upload is to come follows its file however it grows; one sent (or
// sent for its error) is its file only as it was then, so that a file
// number the system gave to a new file is not taken for it.
bool is_photo_of(const WatchedPhotos::Photo& photo, const FileStamp& file) {
  return photo.upload ? photo.file.same_file(file) : photo.file == file;
}

struct Handler {
  std::shared_ptr<const Watch> watch;

  AppState::Seen& seen() const { return *watch->seen; }

  std::shared_ptr<QueuedUpload> new_upload(const fs::path& path, const FileStamp& file, bool closed) const {
    auto upload = std::make_shared<QueuedUpload>();
    upload->watch = watch;
    upload->path = path;
    upload->file = file;
    upload->changed_at = Clock::now();
    if (closed) {
      upload->closed_as = file;
      upload->closed_at = upload->changed_at;
    }
    return upload;
  }

  // What a rename or a newer file put in the place of a photo whose upload
  // is to come: its file is gone, and so is the photo.
  static void replaced(std::optional<WatchedPhotos::Photo> photo) {
    if (!photo || !photo->upload) return;
    std::lock_guard lock(photo->upload->mutex);
    photo->upload->stage = Stage::ended;
  }

  // The photo to come is at `path` now, as the watch tells; it waits there
  // while the name is not a photo's. Answers whether it is to be looked at.
  static bool relocate(QueuedUpload& upload, const fs::path& path) {
    std::lock_guard lock(upload.mutex);
    upload.path = path;
    upload.start_missed = false;  // moved: where its upload looks is news
    if (upload.stage == Stage::ended) return false;
    if (!is_photo_path(path)) {
      upload.stage = Stage::parked;
      return false;
    }
    if (upload.stage != Stage::parked) return false;
    upload.stage = Stage::waiting;
    upload.asked_watch = false;
    upload.changed_at = Clock::now();
    return true;
  }

  // The photo file `file` is at `path` (a photo's name). With `closed`, it
  // came by a rename: its writer is done with it. Photos to be looked at are
  // added to `to_look`; a path whose file the watch was not told about is
  // added to `unsure`.
  void place(const fs::path& path, const FileStamp& file, bool closed,
             std::vector<std::shared_ptr<QueuedUpload>>& to_look, std::vector<fs::path>& unsure) {
    WatchedPhotos& photos = seen().photos;
    const std::string& key = path.native();
    WatchedPhotos::Photo* here = photos.at(key);
    WatchedPhotos::Entry* known = photos.of_file(file);
    if (known && !is_photo_of(known->second, file)) known = nullptr;

    if (known && &known->second != here) {
      // A photo the watch knows at another path moved here without a rename
      // the watch was told (made and moved before its folder was watched,
      // events lost): it is that photo, not a new one.
      const fs::path from = known->first;
      replaced(photos.move(from.native(), key));
      here = photos.at(key);
      if (here->upload) {
        if (relocate(*here->upload, path)) to_look.push_back(here->upload);
        if (closed) note_closed(*here->upload, file);
      } else if (here->missed) {
        requeue(path, file, closed, to_look);
      }
      // Whatever is at its old path now came unseen too.
      unsure.push_back(from);
      return;
    }
    if (!here) {
      auto upload = new_upload(path, file, closed);
      photos.put(key, {file, upload, false});
      to_look.push_back(std::move(upload));
      return;
    }
    if (here->missed) {
      // Sent for its error, and back (or another photo in its place): sent now.
      requeue(path, file, closed, to_look);
    } else if (here->upload) {
      if (!known) {
        // A newer file in its place before its upload started: that is the
        // photo at this path now.
        photos.change_file(key, file);
        std::lock_guard lock(here->upload->mutex);
        here->upload->file = file;
        here->upload->changed_at = Clock::now();
        here->upload->asked_watch = false;
        here->upload->start_missed = false;
      }
      if (closed) note_closed(*here->upload, file);
    }
    // Sent: a path is sent once while watching, replaced or not.
  }

  void requeue(const fs::path& path, const FileStamp& file, bool closed,
               std::vector<std::shared_ptr<QueuedUpload>>& to_look) {
    auto upload = new_upload(path, file, closed);
    seen().photos.put(path.native(), {file, upload, false});
    to_look.push_back(std::move(upload));
  }

  static void note_closed(QueuedUpload& upload, const FileStamp& file) {
    std::lock_guard lock(upload.mutex);
    upload.closed_as = file;
    upload.closed_at = Clock::now();
  }

  // A photo made or moved in at `path`; `closed`: it came by a rename.
  void found(const fs::path& path, bool closed) {
    std::vector<std::shared_ptr<QueuedUpload>> to_look;
    std::vector<fs::path> unsure{path};
    // Each path placed can leave another unsure (the one a known photo came
    // from); each step settles one photo at its file's path, so this ends.
    for (size_t i = 0; i < unsure.size(); ++i) {
      const fs::path at = unsure[i];
      if (!is_photo_path(at)) continue;
      // Gone already: a rename still to be told says where. A folder: nothing.
      const auto file = regular_file(at);
      if (!file) continue;
      std::lock_guard lock(seen().mutex);
      if (i > 0 && seen().photos.of_file(*file)) continue;  // known: it did not come unseen
      place(at, *file, closed && i == 0, to_look, unsure);
    }
    for (const auto& upload : to_look) look_after(upload, watch->env.settle);
  }

  // A writer closed the file at `path`.
  void written(const fs::path& path) {
    std::shared_ptr<QueuedUpload> upload;
    {
      std::lock_guard lock(seen().mutex);
      const WatchedPhotos::Photo* photo = seen().photos.at(path.native());
      if (!photo || !photo->upload) return;
      upload = photo->upload;
    }
    const auto file = regular_file(path);
    if (!file) return;
    std::lock_guard lock(upload->mutex);
    if (upload->path == path && file->same_file(upload->file)) {
      upload->closed_as = file;
      upload->closed_at = Clock::now();
    }
  }

  // `from` was renamed to `to` within the tree: the photos at or below
  // `from` are there now. One still to be sent follows (and waits while its
  // name is not a photo's); one sent is known at its new path, so that it is
  // not sent again. One sent for its error follows no more: it is told once.
  void renamed(const fs::path& from, const fs::path& to) {
    std::vector<std::shared_ptr<QueuedUpload>> to_look;
    bool moved = false;
    {
      std::lock_guard lock(seen().mutex);
      WatchedPhotos& photos = seen().photos;
      for (const std::string& path : photos.under(from.native())) {
        if (photos.at(path)->missed) continue;
        const std::string now_at = to.native() + path.substr(from.native().size());
        replaced(photos.move(path, now_at));
        moved = true;
        if (const auto& upload = photos.at(now_at)->upload; upload && relocate(*upload, now_at)) {
          to_look.push_back(upload);
        }
      }
    }
    for (const auto& upload : to_look) look_after(upload, watch->env.settle);
    // Nothing the watch followed: what came is found like anything renamed
    // into place (a file written under a temporary name, say).
    if (!moved) found(to, /*closed=*/true);
  }

  void operator()(WatchResult result) {
    if (!result) {
      tell(watch->env, result.error());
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
          // Across the tree's edge: what came in is new (or a photo known by
          // its file); what went out is missed by its upload.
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
    std::lock_guard lock(state.seen->mutex);
    state.seen->photos.clear();
  }

  auto watch = std::make_shared<const Watch>(Watch{config, env, state.seen, WatchSync()});
  auto watcher = Watcher::start(config.folder, Handler{watch}, watch->sync);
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
