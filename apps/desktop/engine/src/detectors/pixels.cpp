#include "quorvane_cull_engine/detectors/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The weights have more fraction bits than a 16-bit multiply takes, so each
// is split into a high part (w >> 11) and a low part (w & 2047), both within
// 16 bits: pmaddwd then multiplies samples of two taps with their two parts
// and adds each pair into 32 bits, and (high sums << 11) + low sums is
// exactly the 32-bit sum of the plain loops below (whose sums never come
// near 2^31), so the bytes are the same.
constexpr int kLowBits = 11;

struct WeightPairs {
  __m128i high;
  __m128i low;
};

WeightPairs weight_pairs(const int32_t* w, uint32_t k, uint32_t count) {
  const auto pair = [](int32_t a, int32_t b) {
    return _mm_set1_epi32(static_cast<int32_t>(uint32_t{static_cast<uint16_t>(a)} |
                                               uint32_t{static_cast<uint16_t>(b)} << 16));
  };
  const int32_t a = w[k];
  const int32_t b = k + 1 < count ? w[k + 1] : 0;
  return {pair(a >> kLowBits, b >> kLowBits), pair(a & ((1 << kLowBits) - 1), b & ((1 << kLowBits) - 1))};
}

// Adds the products of two taps' 16-bit samples (`a`, `b`: 8 lanes each).
void add_pairs(__m128i a, __m128i b, const WeightPairs& w, __m128i* high, __m128i* low) {
  const __m128i first = _mm_unpacklo_epi16(a, b);
  const __m128i second = _mm_unpackhi_epi16(a, b);
  high[0] = _mm_add_epi32(high[0], _mm_madd_epi16(first, w.high));
  high[1] = _mm_add_epi32(high[1], _mm_madd_epi16(second, w.high));
  low[0] = _mm_add_epi32(low[0], _mm_madd_epi16(first, w.low));
  low[1] = _mm_add_epi32(low[1], _mm_madd_epi16(second, w.low));
}

// 8 lanes of sums rounded and clamped as to_byte does (the rounded values
// stay well within 16 bits, so the saturating packs only clamp to 0 … 255).
__m128i round_to_bytes(const __m128i* high, const __m128i* low) {
  const __m128i half = _mm_set1_epi32(kHalf);
  const auto round = [&](__m128i h, __m128i l) {
    return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(h, kLowBits), l), half), kFractionBits);
  };
  const __m128i words = _mm_packs_epi32(round(high[0], low[0]), round(high[1], low[1]));
  return _mm_packus_epi16(words, words);
}
#endif

// Resamples rows of C interleaved bytes along x: `height` rows of `in_w` pixels
// to rows of `out_w` pixels. With SSE2, kStrip rows at a time, turned so that
// the same pixel of each row lies side by side and one weight applies to
// whole vectors of samples.
template <uint32_t C>
void resample_x(const uint8_t* in, uint32_t in_w, uint32_t height, uint8_t* out, uint32_t out_w,
                Filter filter) {
  const Taps taps = make_taps(in_w, out_w, filter);
  uint32_t y = 0;
#if defined(__SSE2__)
  constexpr uint32_t kStrip = 8;
  constexpr size_t kLanes = size_t{kStrip} * C;
  constexpr size_t kVectors = kLanes / 8;
  // One spare lane per pixel: a pixel is turned with one 4-sample store,
  // whose fourth sample lands in the next row's lane (written after it) or,
  // for the last row, in the spare.
  constexpr size_t kStride = kLanes + 1;
  std::vector<int16_t> turned(size_t{in_w} * kStride);
  for (; y + kStrip <= height; y += kStrip) {
    for (uint32_t r = 0; r < kStrip; ++r) {
      const uint8_t* src = in + static_cast<size_t>(y + r) * in_w * C;
      int16_t* lane = &turned[size_t{r} * C];
      uint32_t x = 0;
      if constexpr (C == 3) {
        // All but the last pixel: its four bytes would reach past the row.
        for (; x + 1 < in_w; ++x, lane += kStride, src += C) {
          int32_t four;
          std::memcpy(&four, src, 4);
          const __m128i samples = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128());
          _mm_storel_epi64(reinterpret_cast<__m128i*>(lane), samples);
        }
      }
      for (; x < in_w; ++x, lane += kStride, src += C) {
        for (uint32_t c = 0; c < C; ++c) lane[c] = src[c];
      }
    }
    for (uint32_t x = 0; x < out_w; ++x) {
      const int32_t* w = taps.weights.data() + static_cast<size_t>(x) * taps.stride;
      const int16_t* p = &turned[size_t{taps.first[x]} * kStride];
      const uint32_t count = taps.count[x];
      __m128i high[2 * kVectors] = {};
      __m128i low[2 * kVectors] = {};
      for (uint32_t k = 0; k < count; k += 2, p += 2 * kStride) {
        const WeightPairs pairs = weight_pairs(w, k, count);
        for (size_t v = 0; v < kVectors; ++v) {
          const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * v));
          const __m128i b =
              k + 1 < count ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kStride + 8 * v)) : __m128i{};
          add_pairs(a, b, pairs, &high[2 * v], &low[2 * v]);
        }
      }
      uint8_t bytes[kLanes + 8];
      for (size_t v = 0; v < kVectors; ++v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 8 * v), round_to_bytes(&high[2 * v], &low[2 * v]));
      }
      for (uint32_t r = 0; r < kStrip; ++r) {
        std::copy_n(&bytes[r * C], C, out + (static_cast<size_t>(y + r) * out_w + x) * C);
      }
    }
  }
#endif
  for (; y < height; ++y) {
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
#if defined(__SSE2__)
  std::vector<WeightPairs> pairs;
#endif
  for (uint32_t y = 0; y < out_h; ++y) {
    const int32_t* w = taps.weights.data() + static_cast<size_t>(y) * taps.stride;
    const uint8_t* first = in + taps.first[y] * row;
    const uint32_t count = taps.count[y];
    uint8_t* dst = out + y * row;
    size_t i = 0;
#if defined(__SSE2__)
    pairs.clear();
    for (uint32_t k = 0; k < count; k += 2) pairs.push_back(weight_pairs(w, k, count));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= row; i += 16) {
      __m128i high[4] = {};
      __m128i low[4] = {};
      const uint8_t* src = first + i;
      for (uint32_t k = 0; k < count; k += 2, src += 2 * row) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = k + 1 < count ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + row)) : zero;
        const WeightPairs& pair = pairs[k / 2];
        add_pairs(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), pair, &high[0], &low[0]);
        add_pairs(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), pair, &high[2], &low[2]);
      }
      const __m128i bytes_low = round_to_bytes(&high[0], &low[0]);
      const __m128i bytes_high = round_to_bytes(&high[2], &low[2]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi64(bytes_low, bytes_high));
    }
#endif
    std::fill(acc.begin() + static_cast<std::ptrdiff_t>(i), acc.end(), 0);
    for (uint32_t k = 0; k < count; ++k) {
      const uint8_t* src = first + k * row;
      const int32_t wk = w[k];
      for (size_t j = i; j < row; ++j) acc[j] += wk * src[j];
    }
    for (size_t j = i; j < row; ++j) dst[j] = to_byte(acc[j]);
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
