#pragma once
// Face tier: finds the faces of a photo, measures the sharpness of the largest
// one and estimates whether its eyes are open.
//
// A FaceTier holds the detector's and the classifier's inference sessions; the
// suggestion pass builds one per worker and uses it for one photo at a time.
// Failures are the inference runtime's error texts.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "quorvane_cull_engine/face/eye.h"
#include "quorvane_cull_engine/face/yunet.h"
#include "quorvane_cull_engine/preview/types.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_cull_engine::face {

/// The findings for one photo. With a face, `sharpness` and `bbox` are present;
/// `eye_open` too unless neither eye's patch lies in the image. Without one,
/// all three are absent and `faces` is 0.
struct FaceInfo {
  std::optional<double> sharpness;  // Laplacian variance of the largest face with its margin
  std::optional<float> eye_open;    // the larger of the two eyes' open probabilities
  size_t faces = 0;                 // faces left after suppression
  std::optional<std::array<float, 4>> bbox;  // of the largest face
};

/// Whether the findings count as closed eyes: an eye-open probability below
/// 0.5 (none, or one that is not a number, is not closed).
bool eyes_closed(const FaceInfo& info);

/// Side of the square eye patches for a face: 0.7 × the distance between the
/// eyes, or a quarter of the box width when that is larger.
float eye_patch_side(const yunet::Face& face);

/// Luma sharpness of the face's box widened by 20 % on each side, clipped to
/// the image; a box wholly beyond the image gives 0.
double face_sharpness(const preview::RgbImage& image, const yunet::Face& face);

class FaceTier {
 public:
  /// Builds both sessions from the embedded models.
  static quorvane::Result<FaceTier> create();
  /// Builds both sessions from the given model files.
  static quorvane::Result<FaceTier> create(std::span<const uint8_t> detector,
                                           std::span<const uint8_t> classifier);

  quorvane::Result<FaceInfo> analyze(const preview::RgbImage& image);

 private:
  FaceTier(yunet::YuNet detector, eye::EyeState eye_state);

  yunet::YuNet m_detector;
  eye::EyeState m_eye_state;
};

}  // namespace quorvane_cull_engine::face
