#pragma once
// Records shared by the scan, the decoder, the preview cache and the analysis.
// All of them are plain values; a Preview's pixels are shared and immutable, so
// copies are cheap and may cross threads freely.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane_cull_engine::preview {

/// One scanned file. Built once by the scan and never changed afterwards.
struct PhotoMeta {
  std::optional<double> capture_time;  // seconds since 1970-01-01, wall clock read as UTC
  std::filesystem::path path;          // folder as given, joined with the file name
  std::string camera;                  // make and model joined by one blank; may be empty
  std::optional<std::string> error;    // why the RAW metadata could not be read
  std::optional<std::pair<uint32_t, uint32_t>> dims;  // never filled by the scan
  uint16_t orientation = 1;            // EXIF orientation as stored in a RAW file
  bool is_raw = false;
};

/// A requested preview size. Only `Full` is told apart from the others: Thumb
/// and Display with the same limit behave the same everywhere.
struct PreviewSize {
  enum class Kind : uint32_t { Thumb = 0, Display = 1, Full = 2 };
  Kind kind = Kind::Thumb;
  uint32_t limit = 0;  // long-edge limit in pixels; ignored for Full

  static constexpr PreviewSize thumb(uint32_t limit) { return {Kind::Thumb, limit}; }
  static constexpr PreviewSize display(uint32_t limit) { return {Kind::Display, limit}; }
  static constexpr PreviewSize full() { return {Kind::Full, 0}; }
  bool is_full() const { return kind == Kind::Full; }
};

inline constexpr PreviewSize kThumb = PreviewSize::thumb(256);
inline constexpr PreviewSize kDisplay = PreviewSize::display(1600);

/// An 8-bit RGB image, rows top to bottom, three bytes per pixel.
struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> data;  // width * height * 3 bytes
};

/// One decoded, upright preview.
struct Preview {
  std::shared_ptr<const RgbImage> pixels;  // long edge at most the limit (see decode)
  uint32_t width = 0;   // oriented size of the decoded source before scaling
  uint32_t height = 0;
};

}  // namespace quorvane_cull_engine::preview
