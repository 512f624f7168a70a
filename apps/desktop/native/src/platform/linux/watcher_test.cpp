#include "platform/watcher.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include "support/fixtures.h"

namespace quorvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane_test::TempDir;

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

struct Seen {
  std::mutex mutex;
  std::vector<std::pair<WatchEvent::Kind, fs::path>> events;

  WatchHandler handler() {
    return [this](Result<WatchEvent> event) {
      if (!event) return;
      std::lock_guard lock(mutex);
      for (const auto& p : event->paths) events.emplace_back(event->kind, p);
    };
  }
  bool has(WatchEvent::Kind kind, const fs::path& path) {
    std::lock_guard lock(mutex);
    return std::find(events.begin(), events.end(), std::make_pair(kind, path)) != events.end();
  }
  bool wait_for(WatchEvent::Kind kind, const fs::path& path) {
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
      if (has(kind, path)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
};

using Kind = WatchEvent::Kind;

TEST(Watcher, ReportsCreatesAndRenamesAcrossTheTree) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "old");
  touch(root / "old" / "before.jpg");
  Seen seen;
  auto watcher = Watcher::start(root, seen.handler());
  ASSERT_TRUE(watcher) << watcher.error().message;

  touch(root / "new.jpg");
  EXPECT_TRUE(seen.wait_for(Kind::create, root / "new.jpg"));

  touch(root / "old" / "partial.tmp");
  fs::rename(root / "old" / "partial.tmp", root / "old" / "done.jpg");
  EXPECT_TRUE(seen.wait_for(Kind::rename, root / "old" / "partial.tmp"));
  EXPECT_TRUE(seen.wait_for(Kind::rename, root / "old" / "done.jpg"));

  // A folder made inside the tree is watched as soon as it appears.
  fs::create_directories(root / "card" / "DCIM");
  EXPECT_TRUE(seen.wait_for(Kind::create, root / "card"));
  std::this_thread::sleep_for(50ms);
  touch(root / "card" / "DCIM" / "IMG_1.jpg");
  EXPECT_TRUE(seen.wait_for(Kind::create, root / "card" / "DCIM" / "IMG_1.jpg"));

  // A folder moved in whole: its files count as new.
  fs::create_directories(dir.path() / "outside" / "inner");
  touch(dir.path() / "outside" / "inner" / "moved.jpg");
  fs::rename(dir.path() / "outside", root / "moved-in");
  EXPECT_TRUE(seen.wait_for(Kind::create, root / "moved-in" / "inner" / "moved.jpg"));
  touch(root / "moved-in" / "inner" / "later.jpg");
  EXPECT_TRUE(seen.wait_for(Kind::create, root / "moved-in" / "inner" / "later.jpg"));

  // A folder moved away is no longer reported under its old path.
  fs::rename(root / "moved-in", dir.path() / "gone");
  touch(dir.path() / "gone" / "inner" / "after.jpg");
  fs::rename(root / "card", root / "card2");
  touch(root / "card2" / "DCIM" / "IMG_2.jpg");
  EXPECT_TRUE(seen.wait_for(Kind::create, root / "card2" / "DCIM" / "IMG_2.jpg"));
  EXPECT_FALSE(seen.has(Kind::create, root / "moved-in" / "inner" / "after.jpg"));
  // A folder moved within the tree brings no new files.
  EXPECT_FALSE(seen.has(Kind::create, root / "card2" / "DCIM" / "IMG_1.jpg"));

  EXPECT_FALSE(seen.has(Kind::create, root / "old" / "before.jpg"));
}

TEST(Watcher, FollowsLinkedFoldersWithoutLooping) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root);
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", root / "link");
  fs::create_directory_symlink(root, root / "loop");
  Seen seen;
  auto watcher = Watcher::start(root, seen.handler());
  ASSERT_TRUE(watcher) << watcher.error().message;
  touch(root / "link" / "a.jpg");
  EXPECT_TRUE(seen.wait_for(Kind::create, root / "link" / "a.jpg"));
}

TEST(Watcher, StopEndsDeliveryAndStartFailsForMissingRoots) {
  TempDir dir;
  Seen seen;
  auto watcher = Watcher::start(dir.path(), seen.handler());
  ASSERT_TRUE(watcher);
  touch(dir.path() / "a.jpg");
  ASSERT_TRUE(seen.wait_for(Kind::create, dir.path() / "a.jpg"));
  watcher->stop();
  const size_t before = seen.count();
  touch(dir.path() / "b.jpg");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(seen.count(), before);
  watcher->stop();  // a second stop is harmless

  auto missing = Watcher::start(dir.path() / "nope", seen.handler());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::platform
