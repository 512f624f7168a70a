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

// Links are entries of the tree, never roads out of it: a linked folder brings
// none of what it holds, and nothing new below a link's target is reported
// either. A link to an ancestor would otherwise walk the tree again, and a
// link to "/" the whole disk.
TEST(Watcher, LinkedFoldersBringNothingFromOutsideTheTree) {
  enum class How { at_start, made, moved_in };
  struct Case {
    const char* name;
    How how;
    const char* target;  // relative to the scratch folder, which holds "root" and "outside"
  };
  const Case cases[] = {
      {"a folder outside, linked before the start", How::at_start, "outside"},
      {"a folder outside, linked while watching", How::made, "outside"},
      {"a folder outside, linked elsewhere and moved in", How::moved_in, "outside"},
      {"the parent folder, linked before the start", How::at_start, "."},
      {"the parent folder, linked while watching", How::made, "."},
      {"the parent folder, linked elsewhere and moved in", How::moved_in, "."},
      {"the watched folder itself", How::made, "root"},
      {"a folder inside the tree", How::made, "root/inner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(root / "inner");
    fs::create_directories(outside / "deep");
    touch(outside / "rest.jpg");
    touch(outside / "deep" / "rest.jpg");
    touch(root / "inner" / "rest.jpg");
    const fs::path target = (dir.path() / c.target).lexically_normal();
    const fs::path link = root / "link";
    if (c.how == How::at_start) fs::create_directory_symlink(target, link);
    Seen seen;
    auto watcher = Watcher::start(root, seen.handler());
    ASSERT_TRUE(watcher) << watcher.error().message;
    if (c.how == How::made) {
      fs::create_directory_symlink(target, link);
      EXPECT_TRUE(seen.wait_for(Kind::create, link));
    } else if (c.how == How::moved_in) {
      fs::create_directory_symlink(target, dir.path() / "link");
      fs::rename(dir.path() / "link", link);
      EXPECT_TRUE(seen.wait_for(Kind::rename, link));
    }
    touch(outside / "new.jpg");
    touch(outside / "deep" / "new.jpg");
    touch(dir.path() / "new.jpg");
    // A file made in the tree after all of the above marks the point up to
    // which every event has been delivered.
    touch(root / "inner" / "mark.jpg");
    ASSERT_TRUE(seen.wait_for(Kind::create, root / "inner" / "mark.jpg"));

    std::lock_guard lock(seen.mutex);
    for (const auto& [kind, path] : seen.events) {
      EXPECT_TRUE(path == link || path == root / "inner" / "mark.jpg") << path;
    }
  }
}

// The two halves of a rename may reach the watcher in different reads; a
// folder renamed within the tree must never pass for one moved in from
// outside, which would report everything it holds as new.
TEST(Watcher, AFolderRenamedWithinTheTreeBringsNoFiles) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "a");
  for (int i = 0; i < 5; ++i) touch(root / "a" / ("IMG_" + std::to_string(i) + ".jpg"));
  Seen seen;
  auto watcher = Watcher::start(root, seen.handler());
  ASSERT_TRUE(watcher) << watcher.error().message;

  constexpr int kRenames = 20'000;
  for (int i = 0; i < kRenames; ++i) {
    fs::rename(root / (i % 2 ? "b" : "a"), root / (i % 2 ? "a" : "b"));
  }
  touch(root / "a" / "mark.jpg");
  ASSERT_TRUE(seen.wait_for(Kind::create, root / "a" / "mark.jpg"));

  std::lock_guard lock(seen.mutex);
  const auto spurious = std::count_if(seen.events.begin(), seen.events.end(), [](const auto& event) {
    return event.first == Kind::create && event.second.filename().native().starts_with("IMG_");
  });
  EXPECT_EQ(spurious, 0);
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
