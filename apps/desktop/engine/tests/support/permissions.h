#pragma once
// Folders that cannot be opened, also when the tests run as root: root passes
// over a folder's permissions by two capabilities, which a thread can give up
// for itself (and for the threads it starts) and take back.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace quorvane_test {

/// A folder whose permissions are all taken away while it lives; `path` is
/// where it is, for a test that moves it to say so.
struct LockedFolder {
  explicit LockedFolder(std::filesystem::path at) : path(std::move(at)) {
    std::filesystem::permissions(path, std::filesystem::perms::none);
  }
  ~LockedFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
  }
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;

  std::filesystem::path path;
};

/// While it lives, file permissions bind the calling thread as they bind any
/// user. Threads started meanwhile keep that for good: they start with the
/// capabilities of the thread that starts them.
class PermissionsBind {
 public:
  PermissionsBind() {
    m_saved_ok = ::syscall(SYS_capget, &m_header, m_saved) == 0;
    if (!m_saved_ok) return;
    __user_cap_data_struct bound[2] = {m_saved[0], m_saved[1]};
    bound[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ::syscall(SYS_capset, &m_header, bound);
  }
  ~PermissionsBind() {
    if (m_saved_ok) ::syscall(SYS_capset, &m_header, m_saved);
  }
  PermissionsBind(const PermissionsBind&) = delete;
  PermissionsBind& operator=(const PermissionsBind&) = delete;

 private:
  __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};  // 0: the calling thread
  __user_cap_data_struct m_saved[2]{};
  bool m_saved_ok = false;
};

}  // namespace quorvane_test
