/*
 * Measures one photo: it shrinks an image whose long edge is too long, turns the result to grey
 * once, and takes sharpness, clipping and the perceptual hash from that same grey image. Working
 * at one scale keeps the values of photos of different resolution comparable.
 */
#include "quorvane_cull_engine/batch/analyze.h"

#include <algorithm>
#include <cmath>

#include "quorvane_cull_engine/detectors/sharpness.h"

namespace quorvane_cull_engine::analyze {

std::pair<uint32_t, uint32_t> working_size(uint32_t width, uint32_t height) {
  const uint32_t longest = std::max(width, height);
  if (longest <= kWorkingEdge) return {width, height};
  const double f = static_cast<double>(kWorkingEdge) / longest;
  auto side = [f](uint32_t v) {
    // The floor of 1 keeps a thin strip from vanishing: 10000 × 5 scales by 0.064, and 0.32 would
    // round to 0 rows.
    return static_cast<uint32_t>(std::max<long>(1, std::lround(f * v)));
  };
  return {side(width), side(height)};
}

std::optional<double> clipped_fraction(const detectors::GrayImage& luma) {
  const size_t n = luma.data.size();
  if (n == 0) return std::nullopt;
  size_t dark = 0;
  size_t bright = 0;
  for (uint8_t v : luma.data) {
    dark += v <= kDarkUpTo;
    bright += v >= kBrightFrom;
  }
  // The larger end counts, not the sum: 30 % dark with 30 % bright gives 0.30.
  const double fraction = static_cast<double>(std::max(dark, bright)) / static_cast<double>(n);
  if (fraction < kClippedFrom) return std::nullopt;
  return fraction;
}

PhotoAnalysis Analyzer::analyze(const preview::RgbImage& image) {
  const auto [w, h] = working_size(image.width, image.height);
  preview::RgbImage scaled;
  const bool resize = w != image.width || h != image.height;
  if (resize) scaled = m_resizer.resize(image, w, h, detectors::Filter::Box);
  const preview::RgbImage& work = resize ? scaled : image;

  const detectors::GrayImage grey = detectors::luma(work);
  PhotoAnalysis result;
  result.sharpness = detectors::sharpness::variance(grey);
  // An empty image also has sharpness 0, which would otherwise score as fully soft.
  if (grey.width > 0 && grey.height > 0) {
    result.soft = detectors::sharpness::soft_score(result.sharpness);
  }
  result.clipped = clipped_fraction(grey);
  result.phash = m_hasher.hash(grey);
  result.work_size = {work.width, work.height};
  return result;
}

}  // namespace quorvane_cull_engine::analyze
