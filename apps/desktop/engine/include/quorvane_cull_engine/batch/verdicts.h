#pragma once
// Batch verdicts: one suggestion per photo of a folder, from the measures of
// all of them. Pure and infallible; the results follow the inputs' order.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quorvane_cull_engine/batch/analyze.h"

namespace quorvane_cull_engine::batch {

/// What the pass knows of one photo.
struct BatchInput {
  std::optional<double> capture_time;    // seconds
  std::optional<double> face_sharpness;  // of the largest face, when one was found
  const analyze::PhotoAnalysis* analysis = nullptr;  // never null
  bool closed_eyes = false;
};

/// The photo's single flag; the codes are what the page's flag names map from.
enum class Flag : uint8_t { Soft = 0, EyesClosed = 1, Exposure = 2, Duplicate = 3, None = 255 };

struct CullResult {
  std::optional<double> score;  // soft: 0 to 1, higher is softer; exposure: the clipped fraction
  std::optional<size_t> duplicate_group;
  // Burst numbers continue after the duplicate numbers, so no burst shares a
  // number with an unrelated duplicate group.
  std::optional<size_t> burst_group;
  std::optional<std::string_view> reason;  // fixed English text of the flag
  double sharpness = 0.0;                  // the value the soft test used
  Flag flag = Flag::None;
};

/// Precedence: closed eyes, then soft (the face's sharpness when there is one),
/// then clipped, then near-duplicate; a burst alone is no verdict.
std::vector<CullResult> cull_batch(std::span<const BatchInput> inputs);

}  // namespace quorvane_cull_engine::batch
