#include "platform/linux/rendering.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace quorvane::platform::linux_backend {
namespace {

namespace fs = std::filesystem;

enum class Kind { file, folder, dangling_link, socket };

struct Entry {
  std::string name;
  Kind kind = Kind::file;
};

// Makes `path` a node of the given kind. A socket's file is there, but
// opening it fails (ENXIO), as a device node does without its device; a
// dangling link is a node whose device has gone. Neither opens, not even for
// root, whom file modes do not stop.
void make(const fs::path& path, Kind kind) {
  switch (kind) {
    case Kind::file:
      std::ofstream(path) << "";
      break;
    case Kind::folder:
      fs::create_directory(path);
      break;
    case Kind::dangling_link:
      fs::create_symlink(path.parent_path() / "gone", path);
      break;
    case Kind::socket: {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(path.native().size(), sizeof(address.sun_path));
      std::strcpy(address.sun_path, path.c_str());
      const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
      ::close(fd);
      ASSERT_EQ(bound, 0) << std::strerror(errno);
      break;
    }
  }
}

TEST(Rendering, CompositesOnlyWhereARenderNodeOpens) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    bool composites;
  };
  const Case cases[] = {
      {"an empty folder", {}, false},
      {"a display device only", {{"card0"}}, false},
      {"a render node", {{"by-path", Kind::folder}, {"card0"}, {"renderD128"}}, true},
      {"a node whose device is gone", {{"renderD128", Kind::dangling_link}}, false},
      {"a node that refuses to open", {{"renderD128", Kind::socket}}, false},
      {"a folder by a node's name", {{"renderD128", Kind::folder}}, false},
      {"a second node that opens", {{"renderD128", Kind::socket}, {"renderD129"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const quorvane_test::TempDir dri;
    for (const auto& entry : c.entries) ASSERT_NO_FATAL_FAILURE(make(dri / entry.name, entry.kind));
    EXPECT_EQ(can_open_render_node(dri.path()), c.composites);
  }
  EXPECT_FALSE(can_open_render_node(quorvane_test::TempDir().path() / "missing"));  // no folder at all
}

}  // namespace
}  // namespace quorvane::platform::linux_backend
