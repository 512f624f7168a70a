/*
 * Tries the render nodes of a folder one by one, letting a real open decide, and stops at the
 * first that succeeds.
 */
#include "platform/linux/rendering.h"

#include <fcntl.h>
#include <unistd.h>

namespace quorvane::platform::linux_backend {

bool can_open_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  // With the error_code overloads a missing folder ends the loop instead of throwing.
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
    if (!it->path().filename().string().starts_with("renderD")) continue;
    const int node = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (node >= 0) {
      ::close(node);
      return true;
    }
  }
  return false;
}

}  // namespace quorvane::platform::linux_backend
