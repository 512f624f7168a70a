#pragma once
// Preview decoding: one photo to a small, upright 8-bit RGB image.
//
// A RAW file is never developed: one of the images the camera embedded in it
// is used, the smallest that reaches the requested long edge. Other files are
// decoded as JPEG, with DCT scaling so that a thumbnail never costs a
// full-size image in memory. The result is resampled with Lanczos3 to the
// exact size computed from the source's own size, then turned upright.
//
// Nothing is shared between calls: any number may run at once on any threads.
// Failures are values whose message starts with "open: ", "no decoder: ",
// "read: ", "no embedded preview" (RAW) or "jpeg decode: " (other files), or
// with "decode: " when the decode ran short of memory. Those that say what is
// wrong with the file's bytes carry no system error; those of the system
// around the file (it could not be opened or read, memory ran short) carry
// the system's error and say nothing about the bytes.

#include <cstdint>
#include <filesystem>
#include <utility>

#include "quorvane_cull_engine/preview/types.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_cull_engine::preview {

/// Sources larger than this many pixels are refused instead of decoded: a
/// hostile or absurd header must not be able to exhaust memory.
inline constexpr uint64_t kMaxSourcePixels = 120'000'000;

namespace decode {

/// A decoded source image. `pixels` may already be reduced by DCT scaling
/// (its long edge still reaches the requested limit); `width` and `height`
/// are the size of the source as stored, before any scaling or orientation.
struct SourceImage {
  RgbImage pixels;
  uint32_t width = 0;
  uint32_t height = 0;
};

/// The preview of `photo` at `size`. Reads `path`, `is_raw` and, for RAW
/// files, `orientation`; a JPEG file's own EXIF orientation is applied.
quorvane::Result<Preview> decode_preview(const PhotoMeta& photo, PreviewSize size);

/// Whether a failure of decode_preview comes again for as long as the file
/// stays as it is: a refusal of the bytes read, not a failure of the system.
bool fails_while_unchanged(const quorvane::Error& error);

/// The embedded image of a RAW file chosen for `size` from the sizes the
/// file lists, before anything is decoded: for a limit, the smallest image
/// whose long edge reaches it, else the largest (the smaller on ties); at full
/// size, the largest. JPEG images go before TIFF-wrapped ones of the same
/// rank. An image that fails to decode counts as absent and the next is tried.
quorvane::Result<SourceImage> decode_raw_embedded(const std::filesystem::path& path,
                                                  PreviewSize size);

/// `image` turned by an EXIF orientation value; values other than 2 to 8
/// leave it unchanged.
RgbImage apply_orientation(RgbImage image, uint16_t orientation);

/// The scaled size of a w x h source for a long-edge limit: each side times
/// limit / max(w, h), rounded half away from zero, at least 1. Sources whose
/// long edge is within the limit keep their size.
std::pair<uint32_t, uint32_t> scaled_size(uint32_t width, uint32_t height, uint32_t limit);

}  // namespace decode

using decode::apply_orientation;
using decode::decode_preview;
using decode::decode_raw_embedded;
using decode::fails_while_unchanged;

}  // namespace quorvane_cull_engine::preview
