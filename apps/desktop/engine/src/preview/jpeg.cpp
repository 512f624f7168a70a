#include "jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quorvane_cull_engine::preview::jpeg {
namespace {

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

uint16_t read16(const uint8_t* p, bool little) {
  return little ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t read32(const uint8_t* p, bool little) {
  return little ? (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24)
                : (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]});
}

// Orientation from a TIFF structure (the payload of an Exif APP1 segment).
uint16_t tiff_orientation(std::span<const uint8_t> tiff) {
  if (tiff.size() < 8) return 1;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  if (read16(&tiff[2], little) != 42) return 1;
  const uint32_t ifd = read32(&tiff[4], little);
  if (ifd > tiff.size() || tiff.size() - ifd < 2) return 1;
  const uint32_t entries = read16(&tiff[ifd], little);
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t at = ifd + 2 + size_t{i} * 12;
    if (at + 12 > tiff.size()) return 1;
    const uint8_t* entry = &tiff[at];
    if (read16(entry, little) != 0x0112) continue;
    // SHORT, one value, stored left-aligned in the value field.
    if (read16(entry + 2, little) != 3 || read32(entry + 4, little) < 1) return 1;
    const uint16_t value = read16(entry + 8, little);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

// Calls `visit(marker, payload)` for each marker segment before the image
// data until it answers true; stops quietly at the first malformed segment.
template <class Visit>
void walk_segments(std::span<const uint8_t> bytes, Visit visit) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return;
  size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) return;
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return;  // image data: no header segment after it
    const size_t length = read16(&bytes[at + 2], false);
    if (length < 2 || at + 2 + length > bytes.size()) return;
    if (visit(marker, bytes.subspan(at + 4, length - 2))) return;
    at += 2 + length;
  }
}

// Whether the stream carries Adobe's APP14 segment, as the decoder itself
// recognises it (at least 12 bytes, starting "Adobe").
bool has_adobe_marker(std::span<const uint8_t> bytes) {
  bool found = false;
  walk_segments(bytes, [&](uint8_t marker, std::span<const uint8_t> payload) {
    static constexpr uint8_t kAdobe[] = {'A', 'd', 'o', 'b', 'e'};
    found = marker == 0xEE && payload.size() >= 12 && std::equal(kAdobe, kAdobe + 5, payload.begin());
    return found;
  });
  return found;
}

// Adobe's programs write CMYK inverted (0 = full ink) and mark it with their
// APP14 segment; without that segment the samples are plain ink amounts.
void cmyk_to_rgb(const std::vector<uint8_t>& cmyk, bool inverted, std::vector<uint8_t>& rgb) {
  const size_t pixels = cmyk.size() / 4;
  rgb.resize(pixels * 3);
  const unsigned flip = inverted ? 0 : 255;
  for (size_t i = 0; i < pixels; ++i) {
    const unsigned k = cmyk[i * 4 + 3] ^ flip;
    for (size_t c = 0; c < 3; ++c) {
      rgb[i * 3 + c] = static_cast<uint8_t>(((cmyk[i * 4 + c] ^ flip) * k + 127) / 255);
    }
  }
}

}  // namespace

quorvane::Result<decode::SourceImage> decode(std::span<const uint8_t> bytes, uint32_t min_long) {
  TjHandle tj(tjInitDecompress());
  if (!tj) return quorvane::fail(tjGetErrorStr2(nullptr));
  int width = 0;
  int height = 0;
  int subsamp = 0;
  int colorspace = 0;
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<unsigned long>::max()) ||
      tjDecompressHeader3(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &width,
                          &height, &subsamp, &colorspace) != 0) {
    return quorvane::fail(tjGetErrorStr2(tj.get()));
  }
  if (width <= 0 || height <= 0) return quorvane::fail("empty image");
  const uint64_t source_pixels = uint64_t(width) * uint64_t(height);
  if (source_pixels > kMaxSourcePixels) {
    return quorvane::fail("image too large (" + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels)");
  }

  // The smallest DCT scale whose reduction is still no stronger than the
  // final one: then both sides stay at or above their exact target size.
  tjscalingfactor scale{1, 1};
  const uint64_t long_edge = uint64_t(std::max(width, height));
  if (min_long > 0 && long_edge > min_long) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; factors != nullptr && i < count; ++i) {
      const auto f = factors[i];
      if (f.num > f.denom) continue;
      if (long_edge * uint64_t(f.num) < uint64_t(min_long) * uint64_t(f.denom)) continue;
      if (uint64_t(f.num) * uint64_t(scale.denom) < uint64_t(scale.num) * uint64_t(f.denom)) scale = f;
    }
  }
  const int out_w = TJSCALED(width, scale);
  const int out_h = TJSCALED(height, scale);

  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const int format = cmyk ? TJPF_CMYK : TJPF_RGB;
  const size_t channels = cmyk ? 4 : 3;
  decode::SourceImage out;
  out.width = static_cast<uint32_t>(width);
  out.height = static_cast<uint32_t>(height);
  out.pixels.width = static_cast<uint32_t>(out_w);
  out.pixels.height = static_cast<uint32_t>(out_h);
  std::vector<uint8_t> buffer(size_t(out_w) * size_t(out_h) * channels);
  if (tjDecompress2(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), buffer.data(), out_w,
                    0, out_h, format, 0) != 0) {
    // Recoverable damage (stray bytes between segments, as some cameras
    // write) still gives the whole picture. A stream that ends early does
    // not: it may be a file still being copied, and failing keeps the
    // half-grey picture out of the cache so a later request decodes again.
    const std::string why = tjGetErrorStr2(tj.get());
    if (tjGetErrorCode(tj.get()) != TJERR_WARNING || why.find("Premature end") != std::string::npos) {
      return quorvane::fail(why);
    }
  }
  if (cmyk) {
    cmyk_to_rgb(buffer, has_adobe_marker(bytes), out.pixels.data);
  } else {
    out.pixels.data = std::move(buffer);
  }
  return out;
}

uint16_t orientation(std::span<const uint8_t> bytes) {
  uint16_t value = 1;
  walk_segments(bytes, [&](uint8_t marker, std::span<const uint8_t> payload) {
    static constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (marker != 0xE1 || payload.size() <= 6 || !std::equal(kExif, kExif + 6, payload.begin())) return false;
    value = tiff_orientation(payload.subspan(6));
    return true;
  });
  return value;
}

}  // namespace quorvane_cull_engine::preview::jpeg
