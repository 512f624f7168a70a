#pragma once
// Whole-photo analysis: sharpness, soft score, clipped fraction and perceptual
// hash of one decoded preview, measured on a working image of at most 640
// pixels on its long edge.
//
// An Analyzer keeps its resizer scratch and its hasher's DCT table, so each
// worker holds one and uses it for one photo at a time; results do not depend
// on which Analyzer measured a photo. Analysis cannot fail.

#include <cstdint>
#include <optional>
#include <utility>

#include "quorvane_cull_engine/detectors/duplicate.h"
#include "quorvane_cull_engine/detectors/pixels.h"

namespace quorvane_cull_engine::analyze {

/// Long edge of the working image.
inline constexpr uint32_t kWorkingEdge = 640;
/// Luma at or below this is clipped to black; at or above kBrightFrom, to white.
inline constexpr uint8_t kDarkUpTo = 5;
inline constexpr uint8_t kBrightFrom = 250;
/// The larger clipped side counts from this share of the pixels.
inline constexpr double kClippedFrom = 0.35;

struct PhotoAnalysis {
  std::optional<double> soft;     // in [0, 1]; present only when the photo counts as soft
  std::optional<double> clipped;  // in [0.35, 1]; present only when it reaches 0.35
  detectors::duplicate::PHash phash{};
  double sharpness = 0.0;         // Laplacian variance of the working image's luma
  std::pair<uint32_t, uint32_t> work_size{};  // width, height of the measured image
};

/// The size an image of width × height is measured at.
std::pair<uint32_t, uint32_t> working_size(uint32_t width, uint32_t height);

/// The clipped fraction of a grey image when it reaches 0.35: the larger of the
/// dark and the bright share (the two are never added).
std::optional<double> clipped_fraction(const detectors::GrayImage& luma);

class Analyzer {
 public:
  PhotoAnalysis analyze(const preview::RgbImage& image);

 private:
  detectors::Resizer m_resizer;
  detectors::duplicate::PerceptualHasher m_hasher;
};

}  // namespace quorvane_cull_engine::analyze
