#pragma once
// The camera-RAW reader: metadata and embedded images of RAW files through
// Exiv2. Exiv2 throws and logs; this wrapper catches everything, keeps the
// library silent and answers values. Each RawFile is used by one thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "quorvane_cull_engine/result.h"

namespace Exiv2 {
class Image;
}

namespace quorvane_cull_engine::preview::raw {

/// The metadata fields the scan uses, as the file stores them.
struct RawMeta {
  std::string make;
  std::string model;
  std::optional<std::string> date_time;  // DateTimeOriginal, 0x9003
  std::optional<std::string> sub_sec;    // SubSecTimeOriginal, 0x9291
  std::optional<uint16_t> orientation;   // Orientation, 0x0112
};

/// One embedded image as listed before any decoding.
struct EmbeddedInfo {
  bool jpeg = false;  // JPEG data; otherwise a TIFF wrapping the image
  uint32_t width = 0;
  uint32_t height = 0;
  size_t index = 0;  // position in the file's list
};

/// An open RAW file whose format the reader recognised.
class RawFile {
 public:
  RawFile(RawFile&&) noexcept;
  RawFile& operator=(RawFile&&) noexcept;
  ~RawFile();

  /// Opens `path`: "open: " with the system's text (and its error) when the
  /// file cannot be opened or read, "no decoder: " when it is no RAW format
  /// the reader knows.
  static quorvane::Result<RawFile> open(const std::filesystem::path& path);

  /// Reads the metadata: "metadata: " with the reader's text on failure.
  quorvane::Result<RawMeta> read_meta();

  /// The embedded images, smallest area first. Reads the metadata first if
  /// that has not happened; a file whose metadata fails lists none.
  std::vector<EmbeddedInfo> embedded();

  /// The bytes of one listed embedded image (JPEG or TIFF data).
  quorvane::Result<std::vector<uint8_t>> embedded_bytes(const EmbeddedInfo& info);

  /// The first call to the system that failed since the file was opened (a
  /// reopen, a read, a mapping), empty when none did. The reader takes such
  /// a failure for a file it cannot make sense of: a metadata failure or a
  /// missing embedded image says nothing of the file's bytes while this is
  /// set.
  std::error_code system_failure() const { return *m_system_failure; }

 private:
  RawFile(std::unique_ptr<Exiv2::Image> image, std::shared_ptr<std::error_code> system_failure);
  bool ensure_read();

  std::unique_ptr<Exiv2::Image> m_image;
  // Written by the image's file access, which may outlive a failed open.
  std::shared_ptr<std::error_code> m_system_failure;
  bool m_read = false;
  bool m_read_ok = false;
};

}  // namespace quorvane_cull_engine::preview::raw
