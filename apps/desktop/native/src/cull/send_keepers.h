#pragma once
// Sending the keepers of the open session to the service, one after another,
// with "send-progress" events: before each upload, after each failed one with
// its text, and once at the end. Runs as a command task; the session lock is
// held only while the ids become paths.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cull/state.h"
#include "lib/config.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_lib::cull {

using EmitProgress = std::function<void(nlohmann::ordered_json)>;
using UploadFile = std::function<quorvane::Result<void>(const std::filesystem::path&, const Config&)>;

/// {done, total, name, error}: one "send-progress" payload.
nlohmann::ordered_json send_progress(uint64_t done, uint64_t total, const std::string& name,
                                     const std::optional<std::string>& error);

/// Uploads the photos named by `ids` (session indexes; unknown ones skipped,
/// repeats kept) and answers how many uploads failed.
quorvane::Result<uint64_t> cull_send_keepers(const EmitProgress& emit, CullState& state, const std::string& server,
                                             const std::string& key, const std::vector<uint64_t>& ids,
                                             const UploadFile& upload = {});

}  // namespace quorvane_lib::cull
