#pragma once
// What tells one file from another, and a file from itself after it changed.

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <optional>

namespace quorvane_lib {

struct FileStamp {
  // Which file it is, while it exists: a rename keeps both.
  dev_t device = 0;
  ino_t inode = 0;
  // How it stands.
  off_t size = 0;
  timespec modified{};

  bool same_file(const FileStamp& other) const { return device == other.device && inode == other.inode; }
  bool operator==(const FileStamp& other) const {
    return same_file(other) && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

inline FileStamp stamp_of(const struct stat& info) { return {info.st_dev, info.st_ino, info.st_size, info.st_mtim}; }

/// The stamp of the regular file at `path`, following links; nothing when
/// there is no regular file there now. `gone`: there is nothing at all.
inline std::optional<FileStamp> regular_file(const std::filesystem::path& path, bool* gone = nullptr) {
  struct stat info {};
  const bool found = ::stat(path.c_str(), &info) == 0;
  if (gone) *gone = !found && errno == ENOENT;
  if (!found || !S_ISREG(info.st_mode)) return std::nullopt;
  return stamp_of(info);
}

}  // namespace quorvane_lib
