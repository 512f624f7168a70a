#pragma once
// Paths of test fixtures and a scratch folder that removes itself.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

namespace quorvane_test {

/// A fixture committed beside the engine tests.
inline std::filesystem::path fixture(std::string_view name) {
  return std::filesystem::path(QUORVANE_SOURCE_DIR) / "apps/desktop/engine/tests/fixtures" / name;
}

/// A file of the shared fixtures folder (large RAW files, JPEG sets).
inline std::filesystem::path shared_fixture(std::string_view relative) {
  return std::filesystem::path(QUORVANE_SHARED_DIR) / "fixtures" / relative;
}

/// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    m_path = pattern;
  }
  /// An empty folder at the same path each time in this process, for what a
  /// library notes once per process (GLib reads its desktop folders once).
  explicit TempDir(std::string_view name)
      : m_path(std::filesystem::temp_directory_path() /
               ("quorvane-" + std::string(name) + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

inline void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace quorvane_test
