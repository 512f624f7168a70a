#include "quorvane_cull_engine/preview/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "choice.h"
#include "jpeg.h"
#include "quorvane_cull_engine/preview/meta.h"
#include "raw_reader.h"
#include "resample.h"

namespace quorvane_cull_engine::preview::decode {
namespace {

// Files named like JPEGs larger than this are not read into memory at all.
constexpr uint64_t kMaxJpegFileBytes = 512ull << 20;

quorvane::Result<std::vector<uint8_t>> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return quorvane::fail_system(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return quorvane::fail_system(errno);
  if (!S_ISREG(st.st_mode)) return quorvane::fail("not a regular file");
  if (uint64_t(st.st_size) > kMaxJpegFileBytes) return quorvane::fail("file too large");
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return quorvane::fail_system(errno);
    if (n == 0) break;  // shrank meanwhile: decode what is there
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

bool swaps_sides(uint16_t orientation) { return orientation >= 5 && orientation <= 8; }

// An embedded image that Exiv2 hands over wrapped in a TIFF: DNG previews are
// JPEG strips, which decode with DCT scaling when found; other TIFFs (plain
// RGB thumbnails) go through the general reader.
quorvane::Result<SourceImage> decode_tiff(std::span<const uint8_t> tiff, const raw::EmbeddedInfo& info,
                                          uint32_t min_long) {
  static constexpr uint8_t kSoi[] = {0xFF, 0xD8, 0xFF};
  const auto soi = std::search(tiff.begin(), tiff.end(), std::begin(kSoi), std::end(kSoi));
  if (soi != tiff.end()) {
    auto jpeg = jpeg::decode(tiff.subspan(static_cast<size_t>(soi - tiff.begin())), min_long);
    if (jpeg && jpeg->width == info.width && jpeg->height == info.height) return jpeg;
  }
  auto rgb = resample::decode_any(tiff);
  if (!rgb) return tl::unexpected(rgb.error());
  SourceImage out;
  out.width = rgb->width;
  out.height = rgb->height;
  out.pixels = std::move(*rgb);
  return out;
}

quorvane::Result<SourceImage> decode_embedded(raw::RawFile& file, const raw::EmbeddedInfo& info,
                                              PreviewSize size) {
  const auto bytes = file.embedded_bytes(info);
  if (!bytes) return tl::unexpected(bytes.error());
  const uint32_t min_long = size.is_full() ? 0 : size.limit;
  if (info.jpeg) return jpeg::decode(*bytes, min_long);
  return decode_tiff(*bytes, info, min_long);
}

}  // namespace

std::pair<uint32_t, uint32_t> scaled_size(uint32_t width, uint32_t height, uint32_t limit) {
  const uint32_t long_side = std::max(width, height);
  if (long_side <= limit) return {width, height};
  const double factor = double(limit) / double(long_side);
  const auto side = [&](uint32_t v) {
    // std::round rounds halves away from zero; the result never exceeds v.
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::round(factor * double(v))));
  };
  return {side(width), side(height)};
}

quorvane::Result<SourceImage> decode_raw_embedded(const std::filesystem::path& path, PreviewSize size) {
  auto file = raw::RawFile::open(path);
  if (!file) return tl::unexpected(file.error());
  // Chosen from the sizes listed before anything is decoded; an image that
  // fails to decode counts as absent and the next in order is tried.
  for (const auto& info : choice::attempt_order(file->embedded(), size)) {
    auto image = decode_embedded(*file, info, size);
    if (image) return image;
  }
  // Images the reader could not get at are no proof that the file has none.
  if (const auto failure = file->system_failure()) return quorvane::fail("read: " + failure.message(), failure);
  return quorvane::fail("no embedded preview");
}

RgbImage apply_orientation(RgbImage image, uint16_t orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const size_t w = image.width;
  const size_t h = image.height;
  if (image.data.size() != w * h * 3) return image;
  const bool swap = swaps_sides(orientation);
  const size_t out_w = swap ? h : w;
  const size_t out_h = swap ? w : h;
  RgbImage out{static_cast<uint32_t>(out_w), static_cast<uint32_t>(out_h), std::vector<uint8_t>(w * h * 3)};
  for (size_t y = 0; y < out_h; ++y) {
    uint8_t* row = out.data.data() + y * out_w * 3;
    for (size_t x = 0; x < out_w; ++x) {
      // The source pixel that lands at (x, y).
      size_t sx = x;
      size_t sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;                  // mirror horizontally
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;  // rotate 180
        case 4: sy = h - 1 - y; break;                  // mirror vertically
        case 5: sx = y; sy = x; break;                  // 90 clockwise, then mirror
        case 6: sx = y; sy = h - 1 - x; break;          // 90 clockwise
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;  // 270 clockwise, then mirror
        case 8: sx = w - 1 - y; sy = x; break;          // 270 clockwise
        default: break;
      }
      const uint8_t* src = image.data.data() + (sy * w + sx) * 3;
      std::copy(src, src + 3, row + x * 3);
    }
  }
  return out;
}

namespace {

quorvane::Result<Preview> decode_preview_unguarded(const PhotoMeta& photo, PreviewSize size) {
  SourceImage source;
  uint16_t orientation = 1;
  if (photo.is_raw || has_ext(photo.path, kRawExtensions)) {
    auto raw = decode_raw_embedded(photo.path, size);
    if (!raw) return tl::unexpected(raw.error());
    source = std::move(*raw);
    orientation = photo.orientation;
  } else {
    const auto bytes = read_file(photo.path);
    if (!bytes) return quorvane::fail("jpeg decode: " + bytes.error().message, bytes.error().system);
    auto jpeg = jpeg::decode(*bytes, size.is_full() ? 0 : size.limit);
    if (!jpeg) return quorvane::fail("jpeg decode: " + jpeg.error().message);
    source = std::move(*jpeg);
    // The scan never opens JPEG files, so their orientation comes from here.
    orientation = jpeg::orientation(*bytes);
  }

  RgbImage pixels = std::move(source.pixels);
  if (!size.is_full() && std::max(source.width, source.height) > size.limit) {
    // The target comes from the source's own size, not from the DCT-scaled
    // decode, so every path gives the same size for the same source.
    const auto [w, h] = scaled_size(source.width, source.height, size.limit);
    if (auto scaled = resample::resize_lanczos3(pixels, w, h)) pixels = std::move(*scaled);
  }
  pixels = apply_orientation(std::move(pixels), orientation);
  const bool swap = swaps_sides(orientation);
  Preview preview;
  preview.width = swap ? source.height : source.width;
  preview.height = swap ? source.width : source.height;
  preview.pixels = std::make_shared<const RgbImage>(std::move(pixels));
  return preview;
}

}  // namespace

quorvane::Result<Preview> decode_preview(const PhotoMeta& photo, PreviewSize size) {
  // An exception must not cross into the caller's thread pool. Within the
  // size caps only allocation can throw.
  try {
    return decode_preview_unguarded(photo, size);
  } catch (const std::exception& e) {
    return quorvane::fail(std::string("decode: ") + e.what(), std::make_error_code(std::errc::not_enough_memory));
  }
}

bool fails_while_unchanged(const quorvane::Error& error) { return !error.system; }

}  // namespace quorvane_cull_engine::preview::decode
