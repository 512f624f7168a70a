#include "resample.h"

#include <vips/vips.h>

#include <cstring>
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

}  // namespace

quorvane::Result<RgbImage> resize_lanczos3(const RgbImage& image, uint32_t width, uint32_t height) {
  if (!init_vips()) return quorvane::fail("vips init failed");
  if (width == 0 || height == 0 || width > image.width || height > image.height ||
      image.data.size() != size_t{image.width} * image.height * 3) {
    return quorvane::fail("bad resize size");
  }
  if (width == image.width && height == image.height) return image;
  Image in(vips_image_new_from_memory(image.data.data(), image.data.size(), static_cast<int>(image.width),
                                      static_cast<int>(image.height), 3, VIPS_FORMAT_UCHAR));
  if (!in) return quorvane::fail("vips wrap failed");
  VipsImage* raw = nullptr;
  const double hshrink = double(image.width) / double(width);
  const double vshrink = double(image.height) / double(height);
  // A plain reduce: one Lanczos3 convolution per axis, no box pre-shrink.
  if (vips_reduce(in.get(), &raw, hshrink, vshrink, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0) {
    return quorvane::fail("vips resize failed");
  }
  Image out(raw);
  if (out->Xsize != static_cast<int>(width) || out->Ysize != static_cast<int>(height)) {
    return quorvane::fail("vips resize gave another size");
  }
  return to_rgb_image(out.get());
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
