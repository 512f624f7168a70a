#pragma once
// Auto-upload: a watch on one folder tree that uploads every new photo once.
//
// `start_uploader` and `stop_uploader` run on the UI thread. The watcher's
// handler runs on the watcher's thread and only tests, records and queues; the
// uploads run on the blocking pool, a few at a time in the order the files
// became ready, each reported by "upload" events ("start", then "done" or
// "error"). A file is uploaded once its size and modification time have stopped
// changing, so a copy still in progress is never sent truncated. A folder the
// watch cannot cover is told once by an "upload" event of its own: `id` the
// folder's path, `name` "Cannot watch <folder>", status "error" and the reason
// as `message`, so that the log's row reads "Cannot watch <folder>: <reason>".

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
  // First look at a new file; then again every `recheck` until it is unchanged.
  std::chrono::milliseconds settle{1'500};
  std::chrono::milliseconds recheck{1'000};
  http::Timeouts timeouts;
};

/// At most this many uploads of watched files run at once.
inline constexpr size_t kParallelUploads = 3;

/// The payload of "upload": {id, name, status, message}, all strings.
nlohmann::ordered_json upload_event(const std::filesystem::path& path, std::string_view name,
                                    std::string_view status, std::string_view message);

/// Fails with "Folder not found." or the watcher's own text; state is then unchanged.
quorvane::Result<void> start_uploader(AppState& state, const Config& config, const UploaderEnv& env);

/// Stops the active watch, if any; uploads already queued run on.
void stop_uploader(AppState& state);

/// True for the photo extensions the watch uploads (text after the last ".", any case).
bool is_photo_path(const std::filesystem::path& path);

}  // namespace quorvane_lib
