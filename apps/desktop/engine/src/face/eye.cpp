/*
 * Estimates how likely an eye is open from a square patch around its landmark. The patch is
 * clipped to the image, resized to the model's fixed input size, rearranged into colour planes and
 * run through the session that create() built from the model bytes. Runtime failures are passed on
 * as errors, while a patch with no pixels in the image is a success without a value.
 */
#include "quorvane_cull_engine/face/eye.h"

#include <algorithm>

#include "face/ort_session.h"
#include "quorvane_cull_engine/detectors/pixels.h"

namespace quorvane_cull_engine::face::eye {

EyeState::EyeState(std::unique_ptr<ort::Session> session) : m_session(std::move(session)) {}
EyeState::EyeState(EyeState&&) noexcept = default;
EyeState& EyeState::operator=(EyeState&&) noexcept = default;
EyeState::~EyeState() = default;

quorvane::Result<EyeState> EyeState::create(std::span<const uint8_t> model) {
  auto session = ort::Session::from_bytes(model);
  if (!session) return quorvane::fail(session.error().message);
  return EyeState(std::make_unique<ort::Session>(std::move(*session)));
}

quorvane::Result<std::optional<float>> EyeState::open_prob(const preview::RgbImage& image, float x,
                                                           float y, float side) {
  // The floor of 2 keeps a tiny face's patch at least 4 pixels wide before clipping: a side of 1
  // would otherwise give a half of 0.5.
  const float half = std::max(side * 0.5f, 2.0f);
  const detectors::Rect rect =
      detectors::clip_rect(x - half, y - half, x + half, y + half, image.width, image.height);
  // A landmark more than half a patch beyond the image leaves nothing to classify.
  if (rect.width == 0 || rect.height == 0) return std::optional<float>{};

  const preview::RgbImage patch =
      m_resizer.resize(detectors::crop(image, rect), kPatchSide, kPatchSide, detectors::Filter::Triangle);
  constexpr size_t plane = size_t{kPatchSide} * kPatchSide;
  std::vector<float> input(3 * plane);
  for (size_t i = 0; i < plane; ++i) {
    const uint8_t* px = patch.data.data() + i * 3;
    // The model input is planar with blue first, while the patch is interleaved RGB, hence px[2]
    // in plane 0. Byte values 0 to 255 map to about -0.498 to 0.502.
    input[i] = (px[2] - 127.0f) / 255.0f;
    input[plane + i] = (px[1] - 127.0f) / 255.0f;
    input[2 * plane + i] = (px[0] - 127.0f) / 255.0f;
  }
  const int64_t shape[] = {1, 3, kPatchSide, kPatchSide};
  auto outputs = m_session->run(m_session->input_name(), shape, input);
  if (!outputs) return quorvane::fail(outputs.error().message);
  auto probabilities = outputs->floats(m_session->output_name());
  if (!probabilities) return quorvane::fail(probabilities.error().message);
  // Index 1 is the open class.
  return std::optional<float>(probabilities->size() < 2 ? 0.0f : (*probabilities)[1]);
}

}  // namespace quorvane_cull_engine::face::eye
