#pragma once
// The photos of one watch, found by the path where each is now and by the
// file it is (device and inode). A watch follows a photo by the renames it
// is told; where one was missed (a folder made, filled and emptied before
// its watch was in place, events lost), the file met at a new path is known
// all the same. Plain data: the caller holds the lock around it.
//
// A photo whose upload has started keeps little more than its path and its
// file: a folder watched for a season holds a hundred thousand of them.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/file_stamp.h"

namespace quorvane_lib {

struct QueuedUpload;  // a photo on its way to its upload (uploader.cpp)

class WatchedPhotos {
 public:
  struct Photo {
    // Its file: as sent, or as last found while its upload is to come.
    FileStamp file;
    // Until its upload starts; nothing afterwards.
    std::shared_ptr<QueuedUpload> upload;
    // Sent for its error, its file gone from its path.
    bool missed = false;
  };
  using Entry = std::pair<const std::string, Photo>;

  Photo* at(const std::string& path);

  /// The photo whose file `file` is (by device and inode), with its path.
  Entry* of_file(const FileStamp& file);

  /// Puts `photo` at `path`; answers the one it replaced there.
  std::optional<Photo> put(const std::string& path, Photo photo);

  /// Moves the photo at `from` to `to`; answers the one it replaced there.
  std::optional<Photo> move(const std::string& from, const std::string& to);

  /// The photo at `path` is another file now.
  void change_file(const std::string& path, const FileStamp& file);

  /// The paths of the photos at `dir` and below it.
  std::vector<std::string> under(const std::string& dir) const;

  size_t size() const { return m_by_path.size(); }
  void clear();

 private:
  struct FileKey {
    dev_t device;
    ino_t inode;
    bool operator==(const FileKey&) const = default;
  };
  struct FileHash {
    size_t operator()(const FileKey& key) const;
  };
  static FileKey key_of(const FileStamp& file) { return {file.device, file.inode}; }

  void index(Entry& entry);
  void unindex(const Entry& entry);

  std::map<std::string, Photo> m_by_path;
  // Points into `m_by_path`, whose entries stay where they are while they
  // exist, moves included.
  std::unordered_map<FileKey, Entry*, FileHash> m_by_file;
};

}  // namespace quorvane_lib
