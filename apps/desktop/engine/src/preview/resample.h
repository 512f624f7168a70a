#pragma once
// Resampling and format conversion of 8-bit images through libvips, which
// runs single-threaded on the caller's thread pool and keeps no cache.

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
