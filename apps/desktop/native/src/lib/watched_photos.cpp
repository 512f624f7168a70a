/*
 * Keeps photos in a map sorted by path, with a hash index beside it from device and inode to the
 * map's entries. put, move and change_file unindex an entry before its file is overwritten or it
 * is erased, because the index key is computed from the stamp inside it. When two paths claim one
 * file, the one indexed last is found.
 */
#include "lib/watched_photos.h"

#include <functional>
#include <utility>

namespace quorvane_lib {

size_t WatchedPhotos::FileHash::operator()(const FileKey& key) const {
  const size_t device = std::hash<dev_t>()(key.device);
  // The device is mixed before the XOR: with plain values, device 1 with inode 2 and device 2 with
  // inode 1 would both give 3.
  return std::hash<ino_t>()(key.inode) ^ (device + 0x9e3779b97f4a7c15ULL + (device << 6) + (device >> 2));
}

WatchedPhotos::Photo* WatchedPhotos::at(const std::string& path) {
  const auto it = m_by_path.find(path);
  return it == m_by_path.end() ? nullptr : &it->second;
}

WatchedPhotos::Entry* WatchedPhotos::of_file(const FileStamp& file) {
  const auto it = m_by_file.find(key_of(file));
  return it == m_by_file.end() ? nullptr : it->second;
}

void WatchedPhotos::index(Entry& entry) { m_by_file[key_of(entry.second.file)] = &entry; }

void WatchedPhotos::unindex(const Entry& entry) {
  // Another photo may have taken the file since (a path that held it first, a
  // file number used again): only this one's own mark goes.
  const auto it = m_by_file.find(key_of(entry.second.file));
  if (it != m_by_file.end() && it->second == &entry) m_by_file.erase(it);
}

std::optional<WatchedPhotos::Photo> WatchedPhotos::put(const std::string& path, Photo photo) {
  std::optional<Photo> replaced;
  auto [it, inserted] = m_by_path.try_emplace(path);
  if (!inserted) {
    unindex(*it);
    replaced = std::move(it->second);
  }
  it->second = std::move(photo);
  index(*it);
  return replaced;
}

std::optional<WatchedPhotos::Photo> WatchedPhotos::move(const std::string& from, const std::string& to) {
  if (from == to) return std::nullopt;
  auto node = m_by_path.extract(from);
  if (node.empty()) return std::nullopt;
  std::optional<Photo> replaced;
  if (auto there = m_by_path.find(to); there != m_by_path.end()) {
    unindex(*there);
    replaced = std::move(there->second);
    // Inserting a node fails when its key is taken, so the entry at `to` has to go first.
    m_by_path.erase(there);
  }
  node.key() = to;
  // The node is the same entry, under its new key: what points at it stays right.
  m_by_path.insert(std::move(node));
  return replaced;
}

void WatchedPhotos::change_file(const std::string& path, const FileStamp& file) {
  const auto it = m_by_path.find(path);
  if (it == m_by_path.end()) return;
  unindex(*it);
  it->second.file = file;
  index(*it);
}

std::vector<std::string> WatchedPhotos::under(const std::string& dir) const {
  std::vector<std::string> out;
  if (m_by_path.contains(dir)) out.push_back(dir);
  // The slash keeps siblings out: for /w/tmp, the path /w/tmp2/c.jpg does not match. Matching
  // paths are adjacent in the sorted map, so the loop can stop at the first mismatch.
  const std::string below = dir + '/';
  for (auto it = m_by_path.lower_bound(below); it != m_by_path.end() && it->first.starts_with(below); ++it) {
    out.push_back(it->first);
  }
  return out;
}

void WatchedPhotos::clear() {
  m_by_file.clear();
  m_by_path.clear();
}

}  // namespace quorvane_lib
