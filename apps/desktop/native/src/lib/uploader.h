#pragma once
// Auto-upload: a watch on one folder tree that uploads every new photo once.
//
// `start_uploader` and `stop_uploader` run on the UI thread. The watcher's
// handler runs on the watcher's thread and only tests, records and queues; the
// uploads run on the blocking pool, a few at a time in the order the files
// became ready, each reported by "upload" events ("start", then "done" or
// "error"). A file is uploaded once it is complete: its writer has closed it
// and it has not changed for `settle` since, or, with a writer that keeps it
// open, it has not changed for `quiet`; a file renamed or moved into place
// counts as closed then. So a copy that pauses is never sent truncated.
//
// A photo is sent as it was when found complete: one written again while it
// waits its turn (an export saved over it, a card copied again) waits until
// it is complete again and is then sent as last written; one written while
// it is being sent is not completed on the service, and its row says so. A
// photo whose file is there but cannot be read (another account's, with no
// read permission for this one) is told by its row at once.
//
// A photo follows its file until its upload starts, also while it waits its
// turn behind other uploads: renamed or moved within the tree, itself or with
// its folder, it is sent once, under the path where it ended up; one already
// sent is not sent again under its new path. A photo is known by its file
// (device and inode) as well as by its path, so one met at a new path without
// a rename the watch was told (a staging folder emptied before its watch was
// in place, events lost) is that photo moved, not a new one; a new file in a
// photo's place is not. A photo not found where the watch has it is sent for
// its error only once the watch has caught up with what was waiting and read
// its folder anew; told once, it follows no more renames, and comes back as
// new if it lands again.
//
// A folder the watch cannot cover is told by an "upload" event of its own:
// `id` the folder's path, `name` "Cannot watch <folder>", status "error" and
// the reason as `message`, so that the log's row reads "Cannot watch
// <folder>: <reason>".

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/app_state.h"
#include "lib/config.h"
#include "lib/http_client.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_lib {

struct UploaderEnv {
  // Emits an event to the page; called from upload threads.
  // The payload keeps its keys in order: {id, name, status, message}.
  std::function<void(std::string_view event, nlohmann::ordered_json payload)> emit;
  // First look at a new file; then again every `recheck` until it is complete.
  std::chrono::milliseconds settle{1'500};
  std::chrono::milliseconds recheck{1'000};
  // How long a file whose writer has not closed it must stay unchanged.
  std::chrono::milliseconds quiet{10'000};
  http::Timeouts timeouts;
};

/// At most this many uploads of watched files run at once.
inline constexpr size_t kParallelUploads = 3;

/// The payload of "upload": {id, name, status, message}, all strings.
nlohmann::ordered_json upload_event(const std::filesystem::path& path, std::string_view name,
                                    std::string_view status, std::string_view message);

/// Fails with "Folder not found." (nothing changed) or the watcher's own text
/// (the photos known so far forgotten); the active watch, if any, runs on.
quorvane::Result<void> start_uploader(AppState& state, const Config& config, const UploaderEnv& env);

/// Stops the active watch, if any; uploads already queued run on.
void stop_uploader(AppState& state);

/// True for the photo extensions the watch uploads (text after the last ".", any case).
bool is_photo_path(const std::filesystem::path& path);

}  // namespace quorvane_lib
