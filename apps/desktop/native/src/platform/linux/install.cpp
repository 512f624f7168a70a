// Replacing the installed program on Linux: the new bytes go to a temporary
// file beside it (same file system, so rename is atomic), are flushed, take the
// old file's permission bits and are renamed over it; the folder is flushed so
// the rename survives a crash. A running process keeps its old image.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/fd.h"
#include "platform/updater.h"

namespace quorvane::platform::updater {

namespace {

// Removes the temporary file unless the rename took it.
class TempFile {
 public:
  explicit TempFile(std::string path) : m_path(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  void release() { m_path.clear(); }

 private:
  std::string m_path;
};

tl::unexpected<Error> os_error(const std::string& what) {
  return fail("couldn't install the update (" + what + "): " + std::strerror(errno));
}

}  // namespace

Result<void> can_install(const std::filesystem::path& target) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(target, ec);
  if (ec) return fail("couldn't install the update: " + target.string() + ": " + ec.message());
  if (!std::filesystem::is_regular_file(real, ec)) {
    return fail("couldn't install the update: " + real.string() + " is not a file");
  }
  if (::access(real.parent_path().c_str(), W_OK) != 0) return os_error(real.parent_path().string());
  return {};
}

Result<void> install(std::span<const uint8_t> verified, const std::filesystem::path& target) {
  std::error_code ec;
  // Replace the file a symbolic link points at, not the link.
  const std::filesystem::path real = std::filesystem::canonical(target, ec);
  if (ec) return fail("couldn't install the update: " + target.string() + ": " + ec.message());
  struct stat old {};
  if (::stat(real.c_str(), &old) != 0) return os_error(real.string());
  if (!S_ISREG(old.st_mode)) return fail("couldn't install the update: " + real.string() + " is not a file");

  std::string pattern = (real.parent_path() / ("." + real.filename().string() + ".update-XXXXXX")).string();
  Fd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.get() < 0) return os_error("temporary file in " + real.parent_path().string());
  TempFile temp(pattern);

  const uint8_t* data = verified.data();
  size_t left = verified.size();
  while (left > 0) {
    const ssize_t n = ::write(fd.get(), data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return os_error("write");
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return os_error("permissions");
  if (::fsync(fd.get()) != 0) return os_error("flush");
  if (!fd.close()) return os_error("close");
  if (::rename(pattern.c_str(), real.c_str()) != 0) return os_error("replace");
  temp.release();

  Fd dir(::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());  // the new program is in place; this only hardens it
  return {};
}

}  // namespace quorvane::platform::updater
