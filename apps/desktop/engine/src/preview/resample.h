#pragma once
// Resampling of 8-bit RGB images, and decoding of the embedded images that
// are no JPEG through libvips (run single-threaded, without its cache).
//
// The resampler is our own separable Lanczos3 convolution in fixed point. It
// runs as fast as libvips' reduce here, but its rounded weights sum to one,
// where reduce's 8-bit path turns a flat 220 into 219.

#include <cstdint>
#include <span>

#include "quorvane_cull_engine/preview/types.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_cull_engine::preview::resample {

/// `image` resampled to exactly `width` x `height` (neither larger than the
/// source) by a Lanczos3 convolution whose support widens with the reduction.
quorvane::Result<RgbImage> resize_lanczos3(const RgbImage& image, uint32_t width, uint32_t height);

/// Any image file libvips reads (TIFF, PNG, …) as 8-bit RGB: grey expanded,
/// 16-bit reduced, alpha dropped. Refuses images above the pixel cap before
/// their pixels are read.
quorvane::Result<RgbImage> decode_any(std::span<const uint8_t> bytes);

}  // namespace quorvane_cull_engine::preview::resample
