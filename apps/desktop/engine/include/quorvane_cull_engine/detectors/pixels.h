#pragma once
// Pixel helpers shared by the detectors and the face tier: luma conversion,
// cropping and a separable convolution resizer for 8-bit RGB and grey images.
//
// All of them are plain functions of pixels except the Resizer, which keeps its
// scratch buffers from call to call and so is used by one thread at a time.
// None of them fails: an empty input or target gives an empty image.

#include <cstdint>
#include <vector>

#include "quorvane_cull_engine/preview/types.h"

namespace quorvane_cull_engine::detectors {

using preview::RgbImage;

/// An 8-bit grey image, rows top to bottom.
struct GrayImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> data;  // width * height bytes
};

/// Luma 0.2126 R + 0.7152 G + 0.0722 B, rounded down; a neutral grey keeps its value.
GrayImage luma(const RgbImage& image);

/// A pixel rectangle: left, top, width and height.
struct Rect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

/// The rectangle spanning [left, right) × [top, bottom), given in pixels as
/// floats, truncated and clipped to a width × height image. Its size is raised
/// to at least one pixel before clipping, so only a rectangle that lies beyond
/// the image (or one with a coordinate that is not a number) comes out empty.
Rect clip_rect(float left, float top, float right, float bottom, uint32_t width, uint32_t height);

/// The part of `image` inside `rect`, which must lie within the image.
RgbImage crop(const RgbImage& image, const Rect& rect);

enum class Filter { Box, Triangle, Lanczos3 };

/// Convolution resizer. Each axis is resampled on its own
/// with the filter widened by the reduction factor, so downscaling averages every
/// source pixel; results are rounded to 8 bits after each axis.
class Resizer {
 public:
  RgbImage resize(const RgbImage& source, uint32_t width, uint32_t height, Filter filter);
  GrayImage resize(const GrayImage& source, uint32_t width, uint32_t height, Filter filter);

 private:
  std::vector<uint8_t> m_between;  // the horizontally resampled rows
};

}  // namespace quorvane_cull_engine::detectors
