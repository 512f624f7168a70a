/*
 * Describes an image by its largest face: the box, the sharpness of the area around it and the
 * open probability of the more open eye. The detector runs first, and its box and first two
 * landmarks place both the sharpness crop and the eye patches. An error from either model ends the
 * analysis, while an image without faces is a normal result.
 */
#include "quorvane_cull_engine/face/face_tier.h"

#include <algorithm>
#include <cmath>

#include "face/models.h"
#include "quorvane_cull_engine/detectors/pixels.h"
#include "quorvane_cull_engine/detectors/sharpness.h"

namespace quorvane_cull_engine::face {
namespace {

// Share of the face box added on each side for the sharpness crop.
constexpr float kMargin = 0.2f;

// Each side is clamped before multiplying, so a box inverted on both axes has area 0 and not a
// positive product of two negatives.
float box_area(const yunet::Face& f) {
  return std::max(0.0f, f.bbox[2] - f.bbox[0]) * std::max(0.0f, f.bbox[3] - f.bbox[1]);
}

}  // namespace

// Without an eye estimate the answer is false, so an unknown state does not count as closed.
bool eyes_closed(const FaceInfo& info) {
  return info.eye_open && *info.eye_open < eye::kOpenFrom;
}

// Turning the head brings the eyes closer together in the image, so a quarter of the box width
// acts as the lower bound.
float eye_patch_side(const yunet::Face& face) {
  const float dx = face.landmarks[0][0] - face.landmarks[1][0];
  const float dy = face.landmarks[0][1] - face.landmarks[1][1];
  return std::max(std::hypot(dx, dy) * 0.7f, 0.25f * (face.bbox[2] - face.bbox[0]));
}

double face_sharpness(const preview::RgbImage& image, const yunet::Face& face) {
  const auto [x1, y1, x2, y2] = face.bbox;
  // A box from x = 40 to 60 has a margin of 4, so its crop spans 36 to 64 before clipping.
  const float mx = kMargin * (x2 - x1);
  const float my = kMargin * (y2 - y1);
  const detectors::Rect rect = detectors::clip_rect(x1 - mx, y1 - my, x2 + mx, y2 + my,
                                                    image.width, image.height);
  if (rect.width == 0 || rect.height == 0) return 0.0;
  return detectors::sharpness::variance(detectors::luma(detectors::crop(image, rect)));
}

FaceTier::FaceTier(yunet::YuNet detector, eye::EyeState eye_state)
    : m_detector(std::move(detector)), m_eye_state(std::move(eye_state)) {}

quorvane::Result<FaceTier> FaceTier::create() { return create(yunet_model(), eye_model()); }

quorvane::Result<FaceTier> FaceTier::create(std::span<const uint8_t> detector,
                                            std::span<const uint8_t> classifier) {
  auto yunet = yunet::YuNet::create(detector);
  if (!yunet) return quorvane::fail(yunet.error().message);
  auto eyes = eye::EyeState::create(classifier);
  if (!eyes) return quorvane::fail(eyes.error().message);
  return FaceTier(std::move(*yunet), std::move(*eyes));
}

quorvane::Result<FaceInfo> FaceTier::analyze(const preview::RgbImage& image) {
  auto faces = m_detector.detect(image);
  if (!faces) return quorvane::fail(faces.error().message);
  FaceInfo info;
  info.faces = faces->size();
  // Sharpness, eye estimate and box stay unset here, which tells "no face" apart from a sharpness
  // of 0.
  if (faces->empty()) return info;

  // The largest face is the subject, even when a smaller one scored higher.
  std::stable_sort(faces->begin(), faces->end(), [](const yunet::Face& a, const yunet::Face& b) {
    // The strict comparison and the stable sort leave faces of equal area in the detector's order.
    return box_area(a) > box_area(b);
  });
  const yunet::Face& face = faces->front();
  info.bbox = face.bbox;
  info.sharpness = face_sharpness(image, face);

  const float side = eye_patch_side(face);
  for (const auto& [x, y] : {face.landmarks[0], face.landmarks[1]}) {
    auto p = m_eye_state.open_prob(image, x, y, side);
    if (!p) return quorvane::fail(p.error().message);
    // The larger probability counts: one open eye is enough. A value that is
    // not a number is no estimate.
    if (*p && !std::isnan(**p) && (!info.eye_open || **p > *info.eye_open)) info.eye_open = **p;
  }
  return info;
}

}  // namespace quorvane_cull_engine::face
