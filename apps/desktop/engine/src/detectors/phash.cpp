#include <bit>
#include <cmath>
#include <numbers>

#include "quorvane_cull_engine/detectors/duplicate.h"

namespace quorvane_cull_engine::detectors::duplicate {
namespace {

constexpr uint32_t kReduced = 16;  // twice the hash side in each direction
constexpr uint32_t kSide = 8;

}  // namespace

PerceptualHasher::PerceptualHasher() {
  for (uint32_t k = 0; k < kReduced; ++k) {
    for (uint32_t n = 0; n < kReduced; ++n) {
      m_cos[k * kReduced + n] =
          static_cast<float>(std::cos(std::numbers::pi * k * (n + 0.5) / kReduced));
    }
  }
}

PHash PerceptualHasher::hash(const GrayImage& grey) {
  const GrayImage small = m_resizer.resize(grey, kReduced, kReduced, Filter::Lanczos3);
  std::array<float, kReduced * kReduced> x{};
  for (size_t i = 0; i < small.data.size(); ++i) x[i] = small.data[i];

  // Rows first, keeping only the coefficients the hash retains, then columns.
  std::array<float, kReduced * kSide> rows{};
  for (uint32_t r = 0; r < kReduced; ++r) {
    for (uint32_t k = 0; k < kSide; ++k) {
      float acc = 0.0f;
      for (uint32_t n = 0; n < kReduced; ++n) acc += x[r * kReduced + n] * m_cos[k * kReduced + n];
      rows[r * kSide + k] = acc;
    }
  }
  std::array<float, kSide * kSide> coef{};
  for (uint32_t k = 0; k < kSide; ++k) {
    for (uint32_t c = 0; c < kSide; ++c) {
      float acc = 0.0f;
      for (uint32_t n = 0; n < kReduced; ++n) acc += rows[n * kSide + c] * m_cos[k * kReduced + n];
      coef[k * kSide + c] = acc;
    }
  }

  // The mean of the 63 AC coefficients only: the DC term (the overall
  // brightness, up to 256 x 255) would dwarf them, push the mean above nearly
  // all of them and leave most bits 0 for any photo, so that unrelated photos
  // with a similar light layout came out near-identical. The DC coefficient
  // still gives bit 0 against that mean.
  float sum = 0.0f;
  for (size_t k = 1; k < coef.size(); ++k) sum += coef[k];
  const float mean = sum / static_cast<float>(coef.size() - 1);
  PHash out{};
  for (size_t k = 0; k < coef.size(); ++k) {
    if (coef[k] >= mean) out[k / 8] = static_cast<uint8_t>(out[k / 8] | (1u << (k % 8)));
  }
  return out;
}

int hamming(const PHash& a, const PHash& b) {
  uint64_t x = 0;
  uint64_t y = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    x |= uint64_t{a[i]} << (8 * i);
    y |= uint64_t{b[i]} << (8 * i);
  }
  return std::popcount(x ^ y);
}

}  // namespace quorvane_cull_engine::detectors::duplicate
