/*
 * Turns photo ids into file paths under the session lock, then uploads them one by one without it.
 * A folder opened meanwhile doesn't change what is sent, since the paths are copies. A failed
 * upload is counted and reported, and the loop goes on with the next photo.
 */
#include "cull/send_keepers.h"

#include <mutex>

#include "cull/session.h"
#include "lib/encoding.h"
#include "lib/upload.h"

namespace quorvane_lib::cull {

nlohmann::ordered_json send_progress(uint64_t done, uint64_t total, const std::string& name,
                                     const std::optional<std::string>& error) {
  nlohmann::ordered_json payload;
  payload["done"] = done;
  payload["total"] = total;
  payload["name"] = name;
  payload["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
  return payload;
}

quorvane::Result<uint64_t> cull_send_keepers(const EmitProgress& emit, CullState& state, const std::string& server,
                                             const std::string& key, const std::vector<uint64_t>& ids,
                                             const UploadFile& upload) {
  std::vector<std::filesystem::path> paths;
  {
    std::lock_guard lock(state.mutex);
    if (!state.session) return quorvane::fail("no folder open");
    const auto& photos = *state.session->photos;
    for (const uint64_t id : ids) {
      if (id < photos.size()) paths.push_back(photos[id].path);
    }
  }
  if (paths.empty()) return quorvane::fail("no keepers to send");

  const Config config{server, key, ""};
  const uint64_t total = paths.size();
  uint64_t failed = 0;
  for (uint64_t i = 0; i < total; ++i) {
    const std::string file_name = paths[i].filename().string();
    // The JSON library throws when it dumps text that isn't UTF-8, so such a name is reported as
    // "photo"; the upload still gets the real path.
    const std::string name = !file_name.empty() && encoding::is_utf8(file_name) ? file_name : "photo";
    emit(send_progress(i, total, name, std::nullopt));
    // An empty `upload`, the default argument, tests false and selects upload_file.
    const auto sent = upload ? upload(paths[i], config) : upload_file(paths[i], config);
    if (!sent) {
      ++failed;
      emit(send_progress(i, total, name, sent.error().message));
    }
  }
  // In the loop `done` stops at total - 1, so only this event has done equal to total.
  emit(send_progress(total, total, "", std::nullopt));
  return failed;
}

}  // namespace quorvane_lib::cull
