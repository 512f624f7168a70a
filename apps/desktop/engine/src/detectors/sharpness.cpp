#include "quorvane_cull_engine/detectors/sharpness.h"

#include <algorithm>

namespace quorvane_cull_engine::detectors::sharpness {
namespace {

// Index of a neighbour mirrored about the edge without repeating the edge
// pixel; an axis of length 1 reads the pixel itself.
uint32_t mirror(int64_t i, uint32_t n) {
  if (n == 1) return 0;
  if (i < 0) return 1;
  if (i >= n) return n - 2;
  return static_cast<uint32_t>(i);
}

template <class Visit>
void for_each_laplacian(const GrayImage& image, Visit visit) {
  const uint32_t w = image.width;
  const uint32_t h = image.height;
  const uint8_t* p = image.data.data();
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* up = p + static_cast<size_t>(mirror(int64_t{y} - 1, h)) * w;
    const uint8_t* row = p + static_cast<size_t>(y) * w;
    const uint8_t* down = p + static_cast<size_t>(mirror(int64_t{y} + 1, h)) * w;
    for (uint32_t x = 0; x < w; ++x) {
      const int left = row[mirror(int64_t{x} - 1, w)];
      const int right = row[mirror(int64_t{x} + 1, w)];
      visit(up[x] + down[x] + left + right - 4 * row[x]);
    }
  }
}

}  // namespace

double variance(const GrayImage& image) {
  if (image.width == 0 || image.height == 0) return 0.0;
  const double n = static_cast<double>(image.width) * image.height;
  // The Laplacian values are small integers, so their sum is exact; the second
  // pass recomputes them rather than holding a buffer of the image's size.
  int64_t sum = 0;
  for_each_laplacian(image, [&](int v) { sum += v; });
  const double mean = static_cast<double>(sum) / n;
  double squares = 0.0;
  for_each_laplacian(image, [&](int v) {
    const double d = v - mean;
    squares += d * d;
  });
  return squares / n;
}

std::optional<double> soft_score(double sharpness) {
  if (!(sharpness < kSoftBelow)) return std::nullopt;
  return std::max(0.0, 1.0 - sharpness / kSoftBelow);
}

}  // namespace quorvane_cull_engine::detectors::sharpness
