#include "resample.h"

#include <vips/vips.h>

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

uint8_t to_byte(int32_t sum) {
  const int32_t v = (sum + (1 << (Taps::kBits - 1))) >> Taps::kBits;
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

RgbImage reduce_rows(const RgbImage& src, uint32_t width) {
  const Taps t = make_taps(src.width, width);
  RgbImage out{width, src.height, std::vector<uint8_t>(size_t{width} * src.height * 3)};
  for (uint32_t y = 0; y < src.height; ++y) {
    const uint8_t* row = &src.data[size_t{y} * src.width * 3];
    uint8_t* dst = &out.data[size_t{y} * width * 3];
    for (uint32_t x = 0; x < width; ++x) {
      const int32_t* w = &t.weights[size_t{x} * size_t(t.taps)];
      const uint8_t* p = row + size_t{t.first[x]} * 3;
      const uint32_t count = t.count[x];
      int32_t r = 0, g = 0, b = 0;
      for (uint32_t k = 0; k < count; ++k) {
        r += w[k] * p[k * 3];
        g += w[k] * p[k * 3 + 1];
        b += w[k] * p[k * 3 + 2];
      }
      dst[x * 3] = to_byte(r);
      dst[x * 3 + 1] = to_byte(g);
      dst[x * 3 + 2] = to_byte(b);
    }
  }
  return out;
}

RgbImage reduce_columns(const RgbImage& src, uint32_t height) {
  const Taps t = make_taps(src.height, height);
  const size_t stride = size_t{src.width} * 3;
  RgbImage out{src.width, height, std::vector<uint8_t>(stride * height)};
  std::vector<int32_t> sums(stride);
  for (uint32_t y = 0; y < height; ++y) {
    // Whole rows at a time: the inner loop runs over contiguous bytes.
    std::fill(sums.begin(), sums.end(), 0);
    const int32_t* w = &t.weights[size_t{y} * size_t(t.taps)];
    const uint32_t count = t.count[y];
    for (uint32_t k = 0; k < count; ++k) {
      // Weights fit in 16 bits (at most 1 << kBits), and a 16 x 16 -> 32-bit
      // multiply vectorises even where a 32-bit one does not.
      const auto weight = static_cast<int16_t>(w[k]);
      if (weight == 0) continue;
      const uint8_t* row = &src.data[(size_t{t.first[y]} + size_t(k)) * stride];
      for (size_t i = 0; i < stride; ++i) sums[i] += int32_t{weight} * int16_t{row[i]};
    }
    uint8_t* dst = &out.data[size_t{y} * stride];
    for (size_t i = 0; i < stride; ++i) dst[i] = to_byte(sums[i]);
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
    // Rows first: the vertical pass runs over contiguous bytes and vectorises,
    // so it takes the larger share; each pass runs only when its axis shrinks.
    RgbImage low = image.height == height ? image : reduce_columns(image, height);
    return low.width == width ? low : reduce_rows(low, width);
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
