#include "quorvane_cull_engine/detectors/pixels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane_cull_engine::detectors {
namespace {

double support_of(Filter filter) {
  switch (filter) {
    case Filter::Box: return 0.5;
    case Filter::Triangle: return 1.0;
    case Filter::Lanczos3: return 3.0;
  }
  return 1.0;
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double weight(Filter filter, double x) {
  switch (filter) {
    case Filter::Box: return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
    case Filter::Triangle: return std::max(0.0, 1.0 - std::abs(x));
    case Filter::Lanczos3: return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
  }
  return 0.0;
}

// For every output position along one axis: the first source index, and a
// fixed number of normalised weights (zero-padded).
struct Taps {
  std::vector<uint32_t> first;
  std::vector<float> weights;
  uint32_t count = 0;
};

Taps make_taps(uint32_t in, uint32_t out, Filter filter) {
  const double scale = static_cast<double>(in) / out;
  const double stretch = std::max(scale, 1.0);
  const double support = support_of(filter) * stretch;
  Taps taps;
  taps.count = static_cast<uint32_t>(std::ceil(support)) * 2 + 1;
  taps.first.resize(out);
  taps.weights.assign(static_cast<size_t>(out) * taps.count, 0.0f);
  std::vector<double> w(taps.count);
  for (uint32_t i = 0; i < out; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<int64_t>(std::max(0.0, std::floor(centre - support + 0.5)));
    const auto hi = std::min<int64_t>(in, static_cast<int64_t>(std::floor(centre + support + 0.5)));
    const auto n = static_cast<uint32_t>(std::clamp<int64_t>(hi - lo, 0, taps.count));
    double sum = 0.0;
    for (uint32_t k = 0; k < n; ++k) {
      w[k] = weight(filter, (static_cast<double>(lo + k) - centre + 0.5) / stretch);
      sum += w[k];
    }
    taps.first[i] = static_cast<uint32_t>(std::min<int64_t>(lo, in - 1));
    for (uint32_t k = 0; k < n; ++k) {
      taps.weights[static_cast<size_t>(i) * taps.count + k] =
          static_cast<float>(sum != 0.0 ? w[k] / sum : 0.0);
    }
  }
  return taps;
}

uint8_t to_byte(float v) {
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

// Resamples interleaved 8-bit pixels of `channels` bytes from in_w × in_h to
// out_w × out_h into `out`, through `between`.
void resample(const uint8_t* in, uint32_t in_w, uint32_t in_h, uint32_t channels, uint8_t* out,
              uint32_t out_w, uint32_t out_h, Filter filter, std::vector<uint8_t>& between) {
  const size_t row_in = static_cast<size_t>(in_w) * channels;
  const size_t row_out = static_cast<size_t>(out_w) * channels;
  const uint8_t* rows = in;
  if (out_w != in_w) {
    const Taps taps = make_taps(in_w, out_w, filter);
    between.resize(row_out * in_h);
    for (uint32_t y = 0; y < in_h; ++y) {
      const uint8_t* src = in + y * row_in;
      uint8_t* dst = between.data() + y * row_out;
      for (uint32_t x = 0; x < out_w; ++x) {
        const float* w = taps.weights.data() + static_cast<size_t>(x) * taps.count;
        const uint32_t first = taps.first[x];
        const uint32_t n = std::min(taps.count, in_w - first);
        for (uint32_t c = 0; c < channels; ++c) {
          float acc = 0.0f;
          for (uint32_t k = 0; k < n; ++k) acc += w[k] * src[(first + k) * channels + c];
          dst[x * channels + c] = to_byte(acc);
        }
      }
    }
    rows = between.data();
  }
  if (out_h == in_h) {
    if (rows != out) std::copy(rows, rows + row_out * in_h, out);
    return;
  }
  const Taps taps = make_taps(in_h, out_h, filter);
  std::vector<float> acc(row_out);
  for (uint32_t y = 0; y < out_h; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = taps.weights.data() + static_cast<size_t>(y) * taps.count;
    const uint32_t first = taps.first[y];
    const uint32_t n = std::min(taps.count, in_h - first);
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t* src = rows + (first + k) * row_out;
      const float wk = w[k];
      if (wk == 0.0f) continue;
      for (size_t i = 0; i < row_out; ++i) acc[i] += wk * src[i];
    }
    uint8_t* dst = out + y * row_out;
    for (size_t i = 0; i < row_out; ++i) dst[i] = to_byte(acc[i]);
  }
}

}  // namespace

GrayImage luma(const RgbImage& image) {
  GrayImage grey{image.width, image.height, {}};
  const size_t n = static_cast<size_t>(image.width) * image.height;
  grey.data.resize(n);
  const uint8_t* p = image.data.data();
  for (size_t i = 0; i < n; ++i, p += 3) {
    grey.data[i] = static_cast<uint8_t>((2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u);
  }
  return grey;
}

Rect clip_rect(float left, float top, float right, float bottom, uint32_t width, uint32_t height) {
  // Clamping before the casts keeps huge or infinite coordinates defined; NaN
  // fails every comparison and so gives the empty rectangle.
  if (!(left <= right || left > right) || !(top <= bottom || top > bottom)) return {};
  const auto fw = static_cast<float>(width);
  const auto fh = static_cast<float>(height);
  const auto l = static_cast<uint32_t>(std::clamp(left, 0.0f, fw));
  const auto t = static_cast<uint32_t>(std::clamp(top, 0.0f, fh));
  const auto r = static_cast<uint32_t>(std::clamp(right, 0.0f, fw));
  const auto b = static_cast<uint32_t>(std::clamp(bottom, 0.0f, fh));
  const uint32_t w = std::max(r > l ? r - l : 0u, 1u);
  const uint32_t h = std::max(b > t ? b - t : 0u, 1u);
  Rect rect{l, t, std::min(w, width - l), std::min(h, height - t)};
  if (rect.width == 0 || rect.height == 0) return {};
  return rect;
}

RgbImage crop(const RgbImage& image, const Rect& rect) {
  RgbImage out{rect.width, rect.height, {}};
  out.data.resize(static_cast<size_t>(rect.width) * rect.height * 3);
  for (uint32_t y = 0; y < rect.height; ++y) {
    const uint8_t* src = image.data.data() + ((static_cast<size_t>(rect.y) + y) * image.width + rect.x) * 3;
    std::copy(src, src + static_cast<size_t>(rect.width) * 3,
              out.data.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * rect.width * 3));
  }
  return out;
}

RgbImage Resizer::resize(const RgbImage& source, uint32_t width, uint32_t height, Filter filter) {
  if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return {};
  RgbImage out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  resample(source.data.data(), source.width, source.height, 3, out.data.data(), width, height,
           filter, m_between);
  return out;
}

GrayImage Resizer::resize(const GrayImage& source, uint32_t width, uint32_t height, Filter filter) {
  if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return {};
  GrayImage out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  resample(source.data.data(), source.width, source.height, 1, out.data.data(), width, height,
           filter, m_between);
  return out;
}

}  // namespace quorvane_cull_engine::detectors
