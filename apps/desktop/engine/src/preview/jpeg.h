#pragma once
// JPEG decoding through TurboJPEG, with DCT scaling and a pixel cap, and the
// EXIF orientation of a JPEG stream read from its APP1 segment.

#include <cstdint>
#include <span>

#include "quorvane_cull_engine/preview/decode.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_cull_engine::preview::jpeg {

/// Decodes `bytes` to 8-bit RGB (grey and CMYK converted). With a `min_long`
/// above 0 the decoder scales by the smallest factor of 1/8 … 8/8 that keeps
/// both sides at or above the exact `min_long` / long-edge reduction, so the
/// final resample never enlarges. The error text is the decoder's own.
quorvane::Result<decode::SourceImage> decode(std::span<const uint8_t> bytes, uint32_t min_long);

/// The Orientation (0x0112) of IFD0 in the stream's EXIF segment, 1 when
/// there is none or it cannot be read. Reads only the segment headers.
uint16_t orientation(std::span<const uint8_t> bytes);

}  // namespace quorvane_cull_engine::preview::jpeg
