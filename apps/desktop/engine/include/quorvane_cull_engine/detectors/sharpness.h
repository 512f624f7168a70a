#pragma once
// Sharpness measure: the population variance of the 4-neighbour Laplacian of
// an 8-bit grey image. A pure function; it cannot fail.

#include <optional>

#include "quorvane_cull_engine/detectors/pixels.h"

namespace quorvane_cull_engine::detectors::sharpness {

/// Below this variance a photo (or its largest face) counts as soft.
inline constexpr double kSoftBelow = 22.0;

/// Laplacian variance, with the image mirrored about its edge pixels (row −1
/// reads row 1); an empty image gives 0.
double variance(const GrayImage& image);

/// The soft score for a sharpness value: max(0, 1 − sharpness / 22) below the
/// threshold, absent at or above it.
std::optional<double> soft_score(double sharpness);

}  // namespace quorvane_cull_engine::detectors::sharpness
