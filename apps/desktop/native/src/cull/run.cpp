/*
 * Judges the open session's photos as one batch and turns the answers into JSON for the page.
 * cull_run copies the photo list and the store out of CullState under the lock, then runs the pass
 * without it, because the pass calls back into a check that takes the same mutex. A result's
 * position in the batch becomes its photo's id.
 */
#include "cull/run.h"

#include <mutex>

#include "cull/session.h"
#include "quorvane_cull_engine/batch/pass.h"

namespace quorvane_lib::cull {

namespace batch = quorvane_cull_engine::batch;

nlohmann::ordered_json cull_result_dto(const batch::CullResult& result, uint64_t index) {
  nlohmann::ordered_json dto;
  dto["id"] = std::to_string(index);
  switch (result.flag) {
    case batch::Flag::Soft: dto["flag"] = "soft"; break;
    case batch::Flag::EyesClosed: dto["flag"] = "eyes_closed"; break;
    case batch::Flag::Exposure: dto["flag"] = "exposure"; break;
    case batch::Flag::Duplicate: dto["flag"] = "duplicate"; break;
    default: dto["flag"] = nullptr; break;
  }
  // The page gets one group number and not its kind; a photo with duplicate group 2 and burst
  // group 5 reports 2.
  if (result.duplicate_group) {
    dto["group"] = *result.duplicate_group;
  } else if (result.burst_group) {
    dto["group"] = *result.burst_group;
  } else {
    dto["group"] = nullptr;
  }
  dto["quality"] = result.sharpness;
  return dto;
}

quorvane::Result<nlohmann::ordered_json> cull_run(const EmitPass& emit, CullState& state) {
  std::shared_ptr<const std::vector<preview::PhotoMeta>> photos;
  std::optional<preview::PreviewStore> store;
  {
    std::lock_guard lock(state.mutex);
    if (!state.session) return quorvane::fail("no folder open");
    photos = state.session->photos;
    store = state.session->store;
  }
  // The photo list identifies the session: once another folder is open, the
  // rest of the pass is skipped rather than answered for photos the page no
  // longer shows.
  batch::PassOptions options;
  // Holding `photos` by value keeps that list alive, so a later session's list can't reuse its
  // address and pass the pointer comparison by accident.
  options.still_current = [&state, photos] {
    std::lock_guard lock(state.mutex);
    return state.session && state.session->photos == photos;
  };
  const auto progress = [&emit](size_t done, size_t total) { emit(nlohmann::ordered_json::array({done, total})); };
  auto results = batch::run_pass(*photos, *store, progress, options);
  if (!results) return tl::unexpected(results.error());

  nlohmann::ordered_json dtos = nlohmann::ordered_json::array();
  for (uint64_t i = 0; i < results->size(); ++i) dtos.push_back(cull_result_dto((*results)[i], i));
  return dtos;
}

}  // namespace quorvane_lib::cull
