#pragma once
// Multipart upload of one photo file to the service: create, then each part of
// 8 MiB in order (to a pre-signed URL, or one signed on demand), then complete.
//
// `upload_file` blocks its thread for the whole upload (run it on the blocking
// pool), sends one request at a time and keeps nothing afterwards. It reads the
// file part by part, so memory stays at about one part whatever the file size.
// It ends with success or one error text; nothing is retried. A file written
// while it is read could reach the service cut or mixed: one that changed
// since it was opened is not completed, and fails with "the file changed
// while it was being sent".

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "lib/config.h"
#include "lib/file_stamp.h"
#include "lib/http_client.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_lib {

inline constexpr uint64_t kPartSize = 8'388'608;

/// Content type by the text after the last "." (the whole name without one), any case.
std::string_view mime_for(std::string_view name);

/// A file opened to be sent: the upload reads it through this handle,
/// whatever happens to its path meanwhile.
class UploadFile {
 public:
  /// Fails with the file system's words (a folder: "Is a directory") and its error.
  static quorvane::Result<UploadFile> open(const std::filesystem::path& path);

  UploadFile(UploadFile&& other) noexcept;
  UploadFile& operator=(UploadFile&& other) noexcept;
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;
  ~UploadFile();

  int fd() const { return m_fd; }
  /// The file as it was when opened.
  const FileStamp& stamp() const { return m_stamp; }

 private:
  UploadFile(int fd, FileStamp stamp) : m_fd(fd), m_stamp(stamp) {}
  int m_fd = -1;
  FileStamp m_stamp;
};

/// Sends `path` to `config.server` with `config.key`; `config.folder` is not read.
quorvane::Result<void> upload_file(const std::filesystem::path& path, const Config& config,
                                   const http::Timeouts& timeouts = {});

/// Sends the opened `file` under the name of `path`'s last component.
quorvane::Result<void> upload_file(const UploadFile& file, const std::filesystem::path& path, const Config& config,
                                   const http::Timeouts& timeouts = {});

}  // namespace quorvane_lib
