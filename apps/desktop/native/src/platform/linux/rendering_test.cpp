#include "platform/linux/rendering.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace quorvane::platform::linux_backend {
namespace {

namespace fs = std::filesystem;

TEST(Rendering, CompositesOnlyWhereARenderNodeExists) {
  const fs::path dri = fs::temp_directory_path() / ("quorvane-dri-" + std::to_string(::getpid()));
  struct Case {
    std::vector<std::string> entries;
    bool render_node;
  };
  const Case cases[] = {
      {{}, false},                                  // an empty folder
      {{"card0"}, false},                           // a display device only
      {{"by-path", "card0", "renderD128"}, true},   // a GPU
      {{"renderD129"}, true},
  };
  for (const auto& c : cases) {
    fs::remove_all(dri);
    fs::create_directories(dri);
    for (const auto& name : c.entries) std::ofstream(dri / name) << "";
    EXPECT_EQ(has_render_node(dri), c.render_node) << testing::PrintToString(c.entries);
  }
  fs::remove_all(dri);
  EXPECT_FALSE(has_render_node(dri));  // no folder at all
}

}  // namespace
}  // namespace quorvane::platform::linux_backend
