#pragma once
// The suggestion pass over the open session: every photo analysed at display
// size through the session's preview cache, then judged as a batch. Runs as a
// command task; "cull-progress" events report (done, total) from the workers.

#include <functional>

#include <nlohmann/json.hpp>

#include "cull/state.h"
#include "quorvane_cull_engine/batch/verdicts.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_lib::cull {

using EmitPass = std::function<void(nlohmann::ordered_json)>;

/// {id, flag, group, quality}: one photo's suggestion as the page sees it.
nlohmann::ordered_json cull_result_dto(const quorvane_cull_engine::batch::CullResult& result, uint64_t index);

/// One CullResultDto per photo of the session, in session order. Fails with
/// "no folder open", or "folder changed" when another folder was opened while
/// the pass ran (its results would describe photos the page no longer shows).
quorvane::Result<nlohmann::ordered_json> cull_run(const EmitPass& emit, CullState& state);

}  // namespace quorvane_lib::cull
