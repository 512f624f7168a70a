/*
 * Turns the measurements of a whole batch into one result per photo, in input order. Hashes and
 * capture times are first grouped across all photos; each photo then gets at most one flag, while
 * its groups are recorded whatever the flag.
 */
#include "quorvane_cull_engine/batch/verdicts.h"

#include <algorithm>

#include "quorvane_cull_engine/detectors/duplicate.h"
#include "quorvane_cull_engine/detectors/sharpness.h"

namespace quorvane_cull_engine::batch {

std::vector<CullResult> cull_batch(std::span<const BatchInput> inputs) {
  namespace duplicate = detectors::duplicate;
  std::vector<duplicate::PHash> hashes;
  std::vector<std::optional<double>> times;
  hashes.reserve(inputs.size());
  times.reserve(inputs.size());
  for (const BatchInput& in : inputs) {
    hashes.push_back(in.analysis->phash);
    times.push_back(in.capture_time);
  }
  const auto duplicates = duplicate::group_duplicates(hashes, times);
  const auto bursts = duplicate::group_bursts(times);

  // The page shows one group number per photo (its duplicate group, else its
  // burst) and treats equal numbers as one group, so bursts are numbered after
  // the duplicate groups instead of both counting from 0.
  size_t duplicate_groups = 0;
  for (const auto& label : duplicates) {
    // Labels count from 0, so the highest plus one is where bursts start: labels 0, 0 and 1 give
    // 2, and burst 0 becomes group 2.
    if (label) duplicate_groups = std::max(duplicate_groups, *label + 1);
  }

  std::vector<CullResult> results;
  results.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const BatchInput& in = inputs[i];
    CullResult r;
    // A face's sharpness replaces that of the whole photo, so a blurred background does not make a
    // sharp portrait soft.
    r.sharpness = in.face_sharpness.value_or(in.analysis->sharpness);
    r.duplicate_group = duplicates[i];
    if (bursts[i]) r.burst_group = *bursts[i] + duplicate_groups;
    // The order of these branches is the precedence: the first match wins, and closed eyes and
    // duplicates leave the score empty.
    if (in.closed_eyes) {
      r.flag = Flag::EyesClosed;
      r.reason = "Subject's eyes are closed";
    } else if (auto soft = detectors::sharpness::soft_score(r.sharpness)) {
      r.flag = Flag::Soft;
      r.score = soft;
      r.reason = "Looks soft or out of focus";
    } else if (in.analysis->clipped) {
      r.flag = Flag::Exposure;
      r.score = in.analysis->clipped;
      r.reason = "Highlights or shadows are clipped";
    } else if (r.duplicate_group) {
      r.flag = Flag::Duplicate;
      r.reason = "Near-identical to other shots";
    }
    results.push_back(r);
  }
  return results;
}

}  // namespace quorvane_cull_engine::batch
