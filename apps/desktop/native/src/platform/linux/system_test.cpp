#include "platform/system.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/fixtures.h"
#include "support/waiting.h"

namespace quorvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private desktop set-up whose default browser is a script that records its
// arguments, so the test sees exactly what a browser would be handed. GLib
// reads the desktop's folders once per process: every run of the test uses the
// same ones, and gives the environment back when done.
TEST(System, OpenUrlHandsTheUrlToTheBrowserAsOneArgument) {
  const quorvane_test::TempDir dir("browser-desktop");
  const quorvane_test::ScopedEnvironment restored({"XDG_DATA_HOME", "XDG_CONFIG_HOME"});
  fs::create_directories(dir / "data" / "applications");
  fs::create_directories(dir / "config");
  const fs::path script = dir / "browser.sh";
  const fs::path out = dir / "args";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" > " << out << ".tmp\nprintf '%s' \"$1\" >> " << out
                        << ".tmp\nmv " << out << ".tmp " << out << "\n";
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(dir / "data" / "applications" / "quorvane-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(dir / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=quorvane-test-browser.desktop\n"
      << "x-scheme-handler/http=quorvane-test-browser.desktop\n";
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);

  const std::string url = "https://example.test/p?a=1&b=$(touch%20pwned)&c=`id`;d|e";
  auto opened = open_url(url);
  ASSERT_TRUE(opened) << opened.error().message;
  // The bound only catches a browser that never runs.
  ASSERT_TRUE(quorvane_test::eventually([&] { return fs::exists(out); }, 120s));
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "1\n" + url);
}

TEST(System, DeviceNameIsReadable) {
  const auto name = device_name();
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->empty());
}

}  // namespace
}  // namespace quorvane::platform
