#include "resample.h"

#include <vips/vips.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <numbers>
#include <vector>
#include <memory>
#include <mutex>
#include <string>

#include "quorvane_cull_engine/preview/decode.h"

namespace quorvane_cull_engine::preview::resample {
namespace {

void discard_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// libvips once per process: our pools decide the threads, so it works on
// one, and nothing of one preview is worth keeping for the next.
bool init_vips() {
  static bool ok = [] {
    if (VIPS_INIT("quorvane") != 0) return false;
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL |
                                                          G_LOG_FLAG_RECURSION),
                      discard_log, nullptr);
    return true;
  }();
  return ok;
}

struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};

quorvane::Result<RgbImage> to_rgb_image(VipsImage* image) {
  if (image->Bands != 3 || image->BandFmt != VIPS_FORMAT_UCHAR) return quorvane::fail("not 8-bit RGB");
  size_t size = 0;
  std::unique_ptr<void, GFree> memory(vips_image_write_to_memory(image, &size));
  if (!memory) return quorvane::fail("vips write failed");
  RgbImage out;
  out.width = static_cast<uint32_t>(image->Xsize);
  out.height = static_cast<uint32_t>(image->Ysize);
  if (size != size_t{out.width} * out.height * 3) return quorvane::fail("vips size mismatch");
  const auto* bytes = static_cast<const uint8_t*>(memory.get());
  out.data.assign(bytes, bytes + size);
  return out;
}

// Fixed-point filter taps of one axis: for each output position, the first
// source index and `taps` weights (those past the edge are zero).
struct Taps {
  static constexpr int kBits = 14;
  int taps = 0;
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;   // weights in use per output position
  std::vector<int32_t> weights;  // taps per output position
};

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The Lanczos3 taps that reduce `in` samples to `out`, the kernel widened by
// the reduction so that every source sample contributes. Weights past the
// edges are dropped and the rest renormalised, and the rounded weights of
// each position sum to exactly one, so flat areas keep their exact value.
Taps make_taps(uint32_t in, uint32_t out) {
  const double scale = double(in) / double(out);
  const double stretch = std::max(1.0, scale);
  const double support = 3.0 * stretch;
  Taps t;
  t.taps = static_cast<int>(std::ceil(support)) * 2 + 1;
  t.first.resize(out);
  t.count.resize(out);
  t.weights.assign(size_t{out} * size_t(t.taps), 0);
  std::vector<double> w(size_t(t.taps));
  for (uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * scale;  // in source coordinates, pixel centres at i + 0.5
    const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(centre - support)));
    const int64_t hi = std::min<int64_t>(in, static_cast<int64_t>(std::ceil(centre + support)));
    const int count = static_cast<int>(std::min<int64_t>(hi - lo, t.taps));
    double sum = 0;
    for (int k = 0; k < count; ++k) {
      w[size_t(k)] = lanczos3((double(lo + k) + 0.5 - centre) / stretch);
      sum += w[size_t(k)];
    }
    t.first[o] = static_cast<uint32_t>(lo);
    t.count[o] = static_cast<uint32_t>(count);
    int32_t* fixed = &t.weights[size_t{o} * size_t(t.taps)];
    int32_t total = 0;
    int biggest = 0;
    for (int k = 0; k < count; ++k) {
      fixed[k] = static_cast<int32_t>(std::lround(w[size_t(k)] / sum * (1 << Taps::kBits)));
      total += fixed[k];
      if (fixed[k] > fixed[biggest]) biggest = k;
    }
    fixed[biggest] += (1 << Taps::kBits) - total;
    for (int k = 0; k < count; ++k) {
      // The vertical pass multiplies in 16 bits; no sane filter comes near.
      if (fixed[k] < INT16_MIN || fixed[k] > INT16_MAX) throw std::range_error("filter weight out of range");
    }
  }
  return t;
}

// The rounded value lies within ±2 × 255 (the weights' absolute sum stays
// below 2), so it is clamped in 16 bits, which vectorises on every x86-64.
uint8_t to_byte(int32_t sum) {
  const auto v = static_cast<int16_t>((sum + (1 << (Taps::kBits - 1))) >> Taps::kBits);
  return static_cast<uint8_t>(std::clamp<int16_t>(v, 0, 255));
}

// Rows are resampled kStrip at a time, turned so that the same pixel of each
// row lies side by side: one weight then applies to kLanes neighbouring
// samples, a loop the compiler vectorises, where the three channels of one
// pixel would not. The strip also replaces a whole intermediate image.
constexpr uint32_t kStrip = 8;
constexpr size_t kLanes = size_t{kStrip} * 3;
// One spare lane per pixel: with SSE2 a pixel is turned with one 4-sample
// store, whose fourth sample lands in the next row's lane (written after it)
// or, for the last row, in the spare.
constexpr size_t kStride = kLanes + 1;

#if defined(__SSE2__)
// Two taps at a time: pmaddwd multiplies 16-bit samples of two rows (or two
// strips) pairwise with their two weights and adds each pair into 32 bits,
// twice the work of a plain widening multiply per instruction. The sums, and
// so the bytes, are exactly those of the plain loops below.
__m128i weight_pair(const int32_t* w, uint32_t k, uint32_t count) {
  const auto low = static_cast<uint16_t>(static_cast<int16_t>(w[k]));
  const auto high = k + 1 < count ? static_cast<uint16_t>(static_cast<int16_t>(w[k + 1])) : uint16_t{0};
  return _mm_set1_epi32(static_cast<int32_t>(uint32_t{low} | uint32_t{high} << 16));
}

// Sums rounded and clamped as to_byte does: the shift, then 16-bit and 8-bit
// saturating packs, which clamp to 0 … 255.
__m128i round_to_bytes(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i half = _mm_set1_epi32(1 << (Taps::kBits - 1));
  const auto shift = [&](__m128i v) { return _mm_srai_epi32(_mm_add_epi32(v, half), Taps::kBits); };
  return _mm_packus_epi16(_mm_packs_epi32(shift(a), shift(b)), _mm_packs_epi32(shift(c), shift(d)));
}
#endif

// Output row `y` of the vertical pass, rounded to bytes as a pass of its own
// would round it. The row is taken in blocks of contiguous bytes whose sums
// stay in registers across the taps; weights fit in 16 bits (at most
// 1 << kBits), and a 16 x 16 -> 32-bit multiply vectorises even where a
// 32-bit one does not.
void vertical_row(const RgbImage& src, const Taps& t, uint32_t y, uint8_t* line) {
  constexpr size_t kBlock = 32;
  const size_t stride = size_t{src.width} * 3;
  const int32_t* w = &t.weights[size_t{y} * size_t(t.taps)];
  const uint8_t* first = &src.data[size_t{t.first[y]} * stride];
  const uint32_t count = t.count[y];
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; at + 16 <= stride; at += 16) {
    __m128i sums[4] = {zero, zero, zero, zero};
    const uint8_t* row = first + at;
    for (uint32_t k = 0; k < count; k += 2, row += 2 * stride) {
      const __m128i pair = weight_pair(w, k, count);
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
      const __m128i b = k + 1 < count ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + stride)) : zero;
      const __m128i a_low = _mm_unpacklo_epi8(a, zero);
      const __m128i a_high = _mm_unpackhi_epi8(a, zero);
      const __m128i b_low = _mm_unpacklo_epi8(b, zero);
      const __m128i b_high = _mm_unpackhi_epi8(b, zero);
      sums[0] = _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_unpacklo_epi16(a_low, b_low), pair));
      sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_unpackhi_epi16(a_low, b_low), pair));
      sums[2] = _mm_add_epi32(sums[2], _mm_madd_epi16(_mm_unpacklo_epi16(a_high, b_high), pair));
      sums[3] = _mm_add_epi32(sums[3], _mm_madd_epi16(_mm_unpackhi_epi16(a_high, b_high), pair));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + at), round_to_bytes(sums[0], sums[1], sums[2], sums[3]));
  }
#endif
  const auto block = [&](size_t from, size_t n) {
    int32_t sums[kBlock] = {};
    const uint8_t* row = first + from;
    for (uint32_t k = 0; k < count; ++k, row += stride) {
      const auto weight = static_cast<int16_t>(w[k]);
      for (size_t i = 0; i < n; ++i) sums[i] += int32_t{weight} * int16_t{row[i]};
    }
    for (size_t i = 0; i < n; ++i) line[from + i] = to_byte(sums[i]);
  };
  for (; at + kBlock <= stride; at += kBlock) block(at, kBlock);
  if (at < stride) block(at, stride - at);
}

// The horizontal pass over one turned strip of `rows` rows, into rows
// y0 … y0 + rows - 1 of `out`. Lanes past `rows` hold stale samples whose
// sums are dropped.
void horizontal_strip(const std::vector<int16_t>& turned, const Taps& t, uint32_t rows, RgbImage& out,
                      uint32_t y0) {
  const size_t out_stride = size_t{out.width} * 3;
  for (uint32_t x = 0; x < out.width; ++x) {
    const int32_t* w = &t.weights[size_t{x} * size_t(t.taps)];
    const int16_t* p = &turned[size_t{t.first[x]} * kStride];
    const uint32_t count = t.count[x];
    uint8_t bytes[32];  // kLanes, rounded up to whole vectors
#if defined(__SSE2__)
    static_assert(kLanes == 24);
    const __m128i zero = _mm_setzero_si128();
    __m128i sums[6] = {zero, zero, zero, zero, zero, zero};
    for (uint32_t k = 0; k < count; k += 2, p += 2 * kStride) {
      const __m128i pair = weight_pair(w, k, count);
      for (size_t v = 0; v < 3; ++v) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * v));
        const __m128i b = k + 1 < count ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kStride + 8 * v)) : zero;
        sums[2 * v] = _mm_add_epi32(sums[2 * v], _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pair));
        sums[2 * v + 1] = _mm_add_epi32(sums[2 * v + 1], _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pair));
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), round_to_bytes(sums[0], sums[1], sums[2], sums[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16), round_to_bytes(sums[4], sums[5], zero, zero));
#else
    int32_t sums[kLanes] = {};
    for (uint32_t k = 0; k < count; ++k, p += kStride) {
      const auto weight = static_cast<int16_t>(w[k]);
      for (size_t i = 0; i < kLanes; ++i) sums[i] += int32_t{weight} * p[i];
    }
    for (size_t i = 0; i < kLanes; ++i) bytes[i] = to_byte(sums[i]);
#endif
    uint8_t* dst = &out.data[size_t{y0} * out_stride + size_t{x} * 3];
    for (uint32_t r = 0; r < rows; ++r, dst += out_stride) std::copy_n(&bytes[r * 3], 3, dst);
  }
}

// Columns first, then rows, each pass only where its axis shrinks, each
// rounded to bytes: the same as two whole passes, strip by strip.
RgbImage resample(const RgbImage& src, uint32_t width, uint32_t height) {
  const bool down = height != src.height;
  const bool across = width != src.width;
  const Taps down_taps = down ? make_taps(src.height, height) : Taps{};
  const Taps across_taps = across ? make_taps(src.width, width) : Taps{};
  const size_t in_stride = size_t{src.width} * 3;
  const size_t out_stride = size_t{width} * 3;

  RgbImage out{width, height, std::vector<uint8_t>(out_stride * height)};
  std::vector<uint8_t> line(down ? in_stride : 0);
  std::vector<int16_t> turned(across ? size_t{src.width} * kStride : 0);
  for (uint32_t y0 = 0; y0 < height; y0 += kStrip) {
    const uint32_t rows = std::min(kStrip, height - y0);
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t y = y0 + r;
      const uint8_t* row = &src.data[size_t{y} * in_stride];
      if (down) {
        vertical_row(src, down_taps, y, line.data());
        row = line.data();
      }
      if (!across) {
        std::copy(row, row + out_stride, &out.data[size_t{y} * out_stride]);
        continue;
      }
      int16_t* lane = &turned[size_t{r} * 3];
      uint32_t x = 0;
#if defined(__SSE2__)
      // All but the last pixel: its four bytes would reach past the row.
      for (; x + 1 < src.width; ++x, lane += kStride, row += 3) {
        int32_t four;
        std::memcpy(&four, row, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(lane),
                         _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128()));
      }
#endif
      for (; x < src.width; ++x, lane += kStride, row += 3) {
        lane[0] = row[0];
        lane[1] = row[1];
        lane[2] = row[2];
      }
    }
    if (across) horizontal_strip(turned, across_taps, rows, out, y0);
  }
  return out;
}

}  // namespace

quorvane::Result<RgbImage> resize_lanczos3(const RgbImage& image, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > image.width || height > image.height ||
      image.data.size() != size_t{image.width} * image.height * 3) {
    return quorvane::fail("bad resize size");
  }
  try {
    return resample(image, width, height);
  } catch (const std::exception& e) {
    return quorvane::fail(e.what());
  }
}

quorvane::Result<RgbImage> decode_any(std::span<const uint8_t> bytes) {
  if (!init_vips()) return quorvane::fail("vips init failed");
  Image in(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                      nullptr));
  if (!in) return quorvane::fail("unreadable image");
  if (uint64_t(in->Xsize) * uint64_t(in->Ysize) > kMaxSourcePixels) return quorvane::fail("image too large");
  VipsImage* raw = nullptr;
  if (vips_colourspace(in.get(), &raw, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    return quorvane::fail("unconvertible image");
  }
  Image rgb(raw);
  if (rgb->BandFmt != VIPS_FORMAT_UCHAR) {
    if (vips_cast_uchar(rgb.get(), &raw, nullptr) != 0) return quorvane::fail("unconvertible image");
    rgb.reset(raw);
  }
  if (rgb->Bands > 3) {
    if (vips_extract_band(rgb.get(), &raw, 0, "n", 3, nullptr) != 0) return quorvane::fail("unconvertible image");
    rgb.reset(raw);
  }
  return to_rgb_image(rgb.get());
}

}  // namespace quorvane_cull_engine::preview::resample
