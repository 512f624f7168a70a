#include "quorvane_cull_engine/detectors/sharpness.h"

#include <algorithm>
#include <vector>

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

// The Laplacian of every pixel, row by row.
std::vector<int16_t> laplacian(const GrayImage& image) {
  const uint32_t w = image.width;
  const uint32_t h = image.height;
  std::vector<int16_t> out(static_cast<size_t>(w) * h);
  const uint8_t* p = image.data.data();
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* up = p + static_cast<size_t>(mirror(int64_t{y} - 1, h)) * w;
    const uint8_t* row = p + static_cast<size_t>(y) * w;
    const uint8_t* down = p + static_cast<size_t>(mirror(int64_t{y} + 1, h)) * w;
    int16_t* dst = out.data() + static_cast<size_t>(y) * w;
    auto at = [&](uint32_t x, uint32_t left, uint32_t right) {
      dst[x] = static_cast<int16_t>(up[x] + down[x] + row[left] + row[right] - 4 * row[x]);
    };
    // The edge columns mirror; the loop between them needs no index checks.
    at(0, mirror(-1, w), mirror(1, w));
    for (uint32_t x = 1; x + 1 < w; ++x) at(x, x - 1, x + 1);
    if (w > 1) at(w - 1, w - 2, mirror(w, w));
  }
  return out;
}

}  // namespace

double variance(const GrayImage& image) {
  if (image.width == 0 || image.height == 0) return 0.0;
  const std::vector<int16_t> values = laplacian(image);
  const auto n = static_cast<double>(values.size());
  // The values are small integers, so their sum is exact.
  int64_t sum = 0;
  for (int16_t v : values) sum += v;
  const double mean = static_cast<double>(sum) / n;
  double squares = 0.0;
  for (int16_t v : values) {
    const double d = v - mean;
    squares += d * d;
  }
  return squares / n;
}

std::optional<double> soft_score(double sharpness) {
  if (!(sharpness < kSoftBelow)) return std::nullopt;
  return std::max(0.0, 1.0 - sharpness / kSoftBelow);
}

}  // namespace quorvane_cull_engine::detectors::sharpness
