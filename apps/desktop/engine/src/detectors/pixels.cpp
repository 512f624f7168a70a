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

// Weights are fixed-point integers with this many fraction bits: integer sums
// of 8-bit pixels stay exact and fast, and 22 bits leave room for the largest
// sum (255 × the weights' absolute total, below 2 for these filters) in 32 bits.
constexpr int kFractionBits = 22;
constexpr int32_t kHalf = 1 << (kFractionBits - 1);

// For every output position along one axis: the first source index, the
// number of source pixels that contribute, and their normalised weights
// (stored with a fixed stride of `stride`).
struct Taps {
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<int32_t> weights;
  uint32_t stride = 0;
};

Taps make_taps(uint32_t in, uint32_t out, Filter filter) {
  const double scale = static_cast<double>(in) / out;
  const double stretch = std::max(scale, 1.0);
  const double support = support_of(filter) * stretch;
  Taps taps;
  taps.stride = static_cast<uint32_t>(std::ceil(support)) * 2 + 1;
  taps.first.resize(out);
  taps.count.resize(out);
  taps.weights.assign(static_cast<size_t>(out) * taps.stride, 0);
  std::vector<double> w(taps.stride);
  for (uint32_t i = 0; i < out; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<int64_t>(std::max(0.0, std::floor(centre - support + 0.5)));
    const auto hi = std::min<int64_t>(in, static_cast<int64_t>(std::floor(centre + support + 0.5)));
    auto n = static_cast<uint32_t>(std::clamp<int64_t>(hi - lo, 0, taps.stride));
    double sum = 0.0;
    for (uint32_t k = 0; k < n; ++k) {
      w[k] = weight(filter, (static_cast<double>(lo + k) - centre + 0.5) / stretch);
      sum += w[k];
    }
    // Zero weights at either end cost time and add nothing.
    uint32_t skip = 0;
    while (skip < n && w[skip] == 0.0) ++skip;
    while (n > skip && w[n - 1] == 0.0) --n;
    taps.first[i] = static_cast<uint32_t>(std::min<int64_t>(lo + skip, in - 1));
    taps.count[i] = n - skip;
    for (uint32_t k = skip; k < n; ++k) {
      taps.weights[static_cast<size_t>(i) * taps.stride + (k - skip)] =
          static_cast<int32_t>(std::lround(sum != 0.0 ? w[k] / sum * (1 << kFractionBits) : 0.0));
    }
  }
  return taps;
}

uint8_t to_byte(int32_t sum) {
  return static_cast<uint8_t>(std::clamp((sum + kHalf) >> kFractionBits, 0, 255));
}

// Resamples rows of C interleaved bytes along x: `height` rows of `in_w` pixels
// to rows of `out_w` pixels.
template <uint32_t C>
void resample_x(const uint8_t* in, uint32_t in_w, uint32_t height, uint8_t* out, uint32_t out_w,
                Filter filter) {
  const Taps taps = make_taps(in_w, out_w, filter);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = in + static_cast<size_t>(y) * in_w * C;
    uint8_t* dst = out + static_cast<size_t>(y) * out_w * C;
    for (uint32_t x = 0; x < out_w; ++x) {
      const int32_t* w = taps.weights.data() + static_cast<size_t>(x) * taps.stride;
      const uint8_t* p = src + static_cast<size_t>(taps.first[x]) * C;
      int32_t acc[C] = {};
      for (uint32_t k = 0; k < taps.count[x]; ++k, p += C) {
        for (uint32_t c = 0; c < C; ++c) acc[c] += w[k] * p[c];
      }
      for (uint32_t c = 0; c < C; ++c) dst[x * C + c] = to_byte(acc[c]);
    }
  }
}

// Resamples rows of `row` bytes along y: `in_h` rows to `out_h` rows.
void resample_y(const uint8_t* in, uint32_t in_h, size_t row, uint8_t* out, uint32_t out_h,
                Filter filter) {
  const Taps taps = make_taps(in_h, out_h, filter);
  std::vector<int32_t> acc(row);
  for (uint32_t y = 0; y < out_h; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const int32_t* w = taps.weights.data() + static_cast<size_t>(y) * taps.stride;
    for (uint32_t k = 0; k < taps.count[y]; ++k) {
      const uint8_t* src = in + (taps.first[y] + k) * row;
      const int32_t wk = w[k];
      for (size_t i = 0; i < row; ++i) acc[i] += wk * src[i];
    }
    uint8_t* dst = out + y * row;
    for (size_t i = 0; i < row; ++i) dst[i] = to_byte(acc[i]);
  }
}

// Resamples interleaved 8-bit pixels of C bytes from in_w × in_h to
// out_w × out_h into `out`, through `between`. When the image shrinks
// vertically the rows are reduced first, so the costlier pass along x runs
// over fewer rows.
template <uint32_t C>
void resample(const uint8_t* in, uint32_t in_w, uint32_t in_h, uint8_t* out, uint32_t out_w,
              uint32_t out_h, Filter filter, std::vector<uint8_t>& between) {
  if (out_w == in_w && out_h == in_h) {
    std::copy(in, in + static_cast<size_t>(in_w) * in_h * C, out);
  } else if (out_w == in_w) {
    resample_y(in, in_h, size_t{in_w} * C, out, out_h, filter);
  } else if (out_h == in_h) {
    resample_x<C>(in, in_w, in_h, out, out_w, filter);
  } else if (out_h < in_h) {
    between.resize(size_t{in_w} * C * out_h);
    resample_y(in, in_h, size_t{in_w} * C, between.data(), out_h, filter);
    resample_x<C>(between.data(), in_w, out_h, out, out_w, filter);
  } else {
    between.resize(size_t{out_w} * C * in_h);
    resample_x<C>(in, in_w, in_h, between.data(), out_w, filter);
    resample_y(between.data(), in_h, size_t{out_w} * C, out, out_h, filter);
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
  const size_t row = static_cast<size_t>(rect.width) * 3;
  std::vector<uint8_t> data;
  data.reserve(row * rect.height);
  for (uint32_t y = 0; y < rect.height; ++y) {
    const uint8_t* src = image.data.data() + ((static_cast<size_t>(rect.y) + y) * image.width + rect.x) * 3;
    data.insert(data.end(), src, src + row);
  }
  return RgbImage{rect.width, rect.height, std::move(data)};
}

RgbImage Resizer::resize(const RgbImage& source, uint32_t width, uint32_t height, Filter filter) {
  if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return {};
  RgbImage out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  resample<3>(source.data.data(), source.width, source.height, out.data.data(), width, height,
              filter, m_between);
  return out;
}

GrayImage Resizer::resize(const GrayImage& source, uint32_t width, uint32_t height, Filter filter) {
  if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return {};
  GrayImage out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  resample<1>(source.data.data(), source.width, source.height, out.data.data(), width, height,
              filter, m_between);
  return out;
}

}  // namespace quorvane_cull_engine::detectors
