#pragma once
// Eye-state classifier: the probability that the eye around a given centre is
// open, from a 32 × 32 patch of the photo. One inference session; used by one
// thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "quorvane_cull_engine/detectors/pixels.h"
#include "quorvane_cull_engine/preview/types.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_cull_engine::face::ort {
class Session;
}

namespace quorvane_cull_engine::face::eye {

inline constexpr uint32_t kPatchSide = 32;
/// Below this probability an eye counts as closed.
inline constexpr float kOpenFrom = 0.5f;

class EyeState {
 public:
  static quorvane::Result<EyeState> create(std::span<const uint8_t> model);
  EyeState(EyeState&&) noexcept;
  EyeState& operator=(EyeState&&) noexcept;
  ~EyeState();

  /// The open probability of the square patch of side `side` around (x, y),
  /// clipped to the image; none when nothing of the patch lies in the image.
  quorvane::Result<std::optional<float>> open_prob(const preview::RgbImage& image, float x, float y,
                                                   float side);

 private:
  explicit EyeState(std::unique_ptr<ort::Session> session);

  std::unique_ptr<ort::Session> m_session;
  detectors::Resizer m_resizer;
};

}  // namespace quorvane_cull_engine::face::eye
