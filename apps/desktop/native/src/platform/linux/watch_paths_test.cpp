#include "platform/linux/watch_paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace quorvane::platform::watch_paths {
namespace {

namespace fs = std::filesystem;
using quorvane_test::TempDir;

// A watch of the folder now at `path`, which the watch has at `watched_at`.
Watched watch_of(const fs::path& path, const fs::path& watched_at) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return Watched{watched_at, info.st_dev, info.st_ino, {}};
}

// A watch whose folder is at neither side of a rename when it is decided
// keeps both paths; the renames that follow tell where it is, or that it
// left the tree.
TEST(WatchPaths, AFolderAtNeitherSideOfARenameIsDecidedByTheRenamesThatFollow) {
  TempDir dir;
  const fs::path t = dir / "t", a = dir / "a", b = dir / "b";

  {
    SCOPED_TRACE("renamed twice before the watcher came to the first rename: t, a, then b");
    fs::create_directories(b / "day1");
    Watches watches(dir.path() / "root");
    watches.set(1, watch_of(b, t));
    watches.set(2, watch_of(b / "day1", t / "day1"));
    EXPECT_FALSE(watches.move_within(t, a, watches.under(t)));
    EXPECT_EQ(watches.find(1)->path, t);
    EXPECT_EQ(watches.under(a).size(), 2u) << "a rename from its other path takes it on";
    EXPECT_TRUE(watches.move_within(a, b, watches.under(a)));
    EXPECT_EQ(watches.find(1)->path, b);
    EXPECT_EQ(watches.find(2)->path, b / "day1");
    EXPECT_TRUE(watches.find(1)->also.empty());
    fs::remove_all(b);
  }
  {
    SCOPED_TRACE("another folder that had the name, gone out of the tree as the first took the new one");
    fs::create_directories(a);
    fs::create_directories(dir / "out");
    Watches watches(dir.path() / "root");
    watches.set(1, watch_of(dir / "out", t));
    EXPECT_FALSE(watches.move_within(t, a, watches.under(t)));
    EXPECT_EQ(watches.move_out(watches.under(t)), std::vector<int>{1});
    EXPECT_EQ(watches.find(1), nullptr);
  }
}

// A known folder met by a walk somewhere else moved there, with everything
// below it; one that two paths reach stays at its first.
TEST(WatchPaths, AFolderFoundElsewhereTakesItsPathAndThoseBelowIt) {
  TempDir dir;
  fs::create_directories(dir / "x" / "day1");
  Watches watches(dir.path());
  watches.set(1, watch_of(dir / "x", dir / "t"));
  watches.set(2, watch_of(dir / "x" / "day1", dir / "t" / "day1"));
  EXPECT_EQ(watches.found_at(1, dir / "x"), dir / "t");
  EXPECT_EQ(watches.find(1)->path, dir / "x");
  EXPECT_EQ(watches.find(2)->path, dir / "x" / "day1");
  EXPECT_EQ(watches.found_at(1, dir / "x"), std::nullopt);
  // Met at another path while still at its own (a bind mount): stays.
  EXPECT_EQ(watches.found_at(1, dir / "mounted"), std::nullopt);
  EXPECT_EQ(watches.find(1)->path, dir / "x");
  EXPECT_EQ(watches.outermost(*watches.find(2)), dir / "x");
}

}  // namespace
}  // namespace quorvane::platform::watch_paths
