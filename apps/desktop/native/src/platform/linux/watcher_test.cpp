#include "platform/watcher.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include "support/fixtures.h"
#include "support/own_process.h"
#include "support/permissions.h"
#include "support/waiting.h"

namespace quorvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane_test::eventually;
using quorvane_test::Gate;
using quorvane_test::TempDir;

using Kind = WatchEvent::Kind;

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

bool names(const WatchResult& result, const fs::path& path) {
  return result && std::find(result->paths.begin(), result->paths.end(), path) != result->paths.end();
}

// The `n`-th report of `path` as `kind`, counted from now.
std::function<bool(const WatchResult&)> nth_report(Kind kind, fs::path path, int n) {
  return [kind, path = std::move(path), left = n](const WatchResult& result) mutable {
    return names(result, path) && result->kind == kind && --left == 0;
  };
}

bool is_lost(const WatchResult& result) { return !result && result.error().kind == WatchError::Kind::lost; }

// The watch under test and what it reports. The handler can keep the
// watcher's thread at a chosen result until `release()`: the kernel meanwhile
// queues what happens, as it does for a watcher that falls behind.
struct Seen {
  std::mutex mutex;
  std::vector<WatchEvent> results;  // the events as delivered
  std::vector<std::pair<WatchEvent::Kind, fs::path>> events;
  std::set<std::pair<WatchEvent::Kind, fs::path>> distinct;  // the same, for quick look-ups while tens of thousands come
  std::vector<WatchError> errors;
  std::function<bool(const WatchResult&)> hold_when;
  std::shared_ptr<Gate> kept;  // where the thread is kept, or was last
  std::atomic<int> holds{0};   // times the thread was kept
  int armed = 0;               // times a hold was asked for
  WatchSync catch_up;  // for threads that wait for the watch
  std::optional<Watcher> watcher;

  // Whatever a test ends with, a kept thread goes on, so that the watch can stop.
  ~Seen() {
    {
      std::lock_guard lock(mutex);
      hold_when = nullptr;
      if (kept) kept->open();
    }
    watcher.reset();
  }

  ::testing::AssertionResult start(const fs::path& root) {
    auto started = Watcher::start(root, handler(), catch_up);
    if (!started) return ::testing::AssertionFailure() << started.error().message;
    watcher = std::move(*started);
    return ::testing::AssertionSuccess();
  }

  WatchHandler handler() {
    return [this](WatchResult result) {
      std::shared_ptr<Gate> gate;
      {
        std::lock_guard lock(mutex);
        if (result) {
          results.push_back(*result);
          for (const auto& p : result->paths) {
            events.emplace_back(result->kind, p);
            distinct.emplace(result->kind, p);
          }
        } else {
          errors.push_back(result.error());
        }
        if (hold_when && hold_when(result)) {
          hold_when = nullptr;
          gate = kept = std::make_shared<Gate>();
        }
      }
      if (gate) {
        ++holds;
        gate->wait();
      }
    };
  }

  // Keeps the watcher's thread at the next result that `when` accepts.
  void hold(std::function<bool(const WatchResult&)> when) {
    std::lock_guard lock(mutex);
    hold_when = std::move(when);
    ++armed;
  }
  // The bound only catches a watcher that never gets there.
  bool wait_held() {
    return eventually([&] { return holds.load() >= armed; }, 120s);
  }
  // Lets the kept thread go on.
  void release() {
    std::lock_guard lock(mutex);
    if (kept) kept->open();
  }
  // Touches `path` and waits until the watcher's thread is kept there.
  void hold_at(const fs::path& path) {
    hold([path](const WatchResult& result) { return names(result, path); });
    touch(path);
    ASSERT_TRUE(wait_held());
  }

  bool has(WatchEvent::Kind kind, const fs::path& path) {
    std::lock_guard lock(mutex);
    return distinct.contains({kind, path});
  }
  // The bound only catches a watcher that never reports it.
  bool wait_for(WatchEvent::Kind kind, const fs::path& path) {
    return eventually([&] { return has(kind, path); }, 120s);
  }
  // Returns once everything that happened in the tree before the call has
  // been delivered. A rename marks the point: it is reported as a rename
  // only by its own event, which comes after everything queued before it and
  // after every walk of the disk that those set off (a walk reports what it
  // finds as made). Should the marker's event be lost, the walk that follows
  // the loss reports it as made instead; then another marker is made.
  bool sync(const fs::path& folder) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      const std::string name = "sync-" + std::to_string(++syncs);
      touch(folder / (name + ".tmp"));
      fs::rename(folder / (name + ".tmp"), folder / (name + ".jpg"));
      const fs::path marker = folder / (name + ".jpg");
      if (!eventually([&] { return has(Kind::rename, marker) || has(Kind::create, marker); }, 120s)) return false;
      if (has(Kind::rename, marker)) return true;
    }
    return false;
  }
  int syncs = 0;
  // Returns once every rename read before the call is decided, those out
  // of the tree included, which wait a moment for their other half: a
  // folder moved out of the tree marks the point.
  bool settle(const fs::path& folder, const fs::path& outside) {
    const std::string name = "settle-" + std::to_string(++syncs);
    fs::create_directory(folder / name);
    fs::rename(folder / name, outside / name);
    return eventually([&] { return has(Kind::rename, folder / name); }, 120s);
  }

  size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
  size_t count(WatchEvent::Kind kind, const fs::path& path) {
    std::lock_guard lock(mutex);
    return static_cast<size_t>(std::count(events.begin(), events.end(), std::pair{kind, path}));
  }
  // What was told of the tree's folders, as "folder: reason".
  std::vector<std::string> told() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const WatchError& e : errors) {
      if (e.kind == WatchError::Kind::unwatched) out.push_back(e.folder.string() + ": " + e.reason);
    }
    return out;
  }
  size_t count(WatchError::Kind kind) {
    std::lock_guard lock(mutex);
    return static_cast<size_t>(
        std::count_if(errors.begin(), errors.end(), [kind](const WatchError& e) { return e.kind == kind; }));
  }
  // Photos reported as made where none is now, for tests that neither
  // remove nor rename one: reported under a wrong path.
  std::vector<fs::path> photos_where_none_is() {
    std::lock_guard lock(mutex);
    std::vector<fs::path> out;
    for (const auto& [kind, path] : events) {
      std::error_code ec;
      if (kind == Kind::create && path.extension() == ".jpg" && !fs::exists(fs::symlink_status(path, ec))) {
        out.push_back(path);
      }
    }
    return out;
  }
};

// With the watcher's thread kept, makes more files than the kernel queues for
// it, so that it loses events once it reads on.
void overflow(const fs::path& folder) {
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  long queue_limit = 0;
  ASSERT_TRUE(limit_file >> queue_limit) << "no inotify queue limit to read";
  for (long i = 0; i < queue_limit + 1000; ++i) touch(folder / ("burst-" + std::to_string(i) + ".part"));
}

// Once the watcher has caught up with the tree (a reading of it included),
// makes a photo in each of `folders`: each must be reported under its own
// folder's path, and no photo under a path where there is none.
void expect_photos_under_their_folders(Seen& seen, const fs::path& root, const std::vector<fs::path>& folders) {
  ASSERT_TRUE(seen.sync(root));
  for (const fs::path& folder : folders) touch(folder / "IMG_1.jpg");
  ASSERT_TRUE(seen.sync(root));
  for (const fs::path& folder : folders) EXPECT_TRUE(seen.has(Kind::create, folder / "IMG_1.jpg")) << folder;
  EXPECT_EQ(seen.photos_where_none_is(), std::vector<fs::path>{});
}

TEST(Watcher, ReportsCreatesAndRenamesAcrossTheTree) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "old");
  touch(root / "old" / "before.jpg");
  Seen seen;
  ASSERT_TRUE(seen.start(root));

  touch(root / "new.jpg");
  EXPECT_TRUE(seen.wait_for(Kind::create, root / "new.jpg"));

  touch(root / "old" / "partial.tmp");
  fs::rename(root / "old" / "partial.tmp", root / "old" / "done.jpg");
  EXPECT_TRUE(seen.wait_for(Kind::rename, root / "old" / "partial.tmp"));
  EXPECT_TRUE(seen.wait_for(Kind::rename, root / "old" / "done.jpg"));

  // A folder made inside the tree is watched as soon as it appears.
  fs::create_directories(root / "card" / "DCIM");
  EXPECT_TRUE(seen.wait_for(Kind::create, root / "card"));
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
  ASSERT_TRUE(seen.sync(root));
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
    ASSERT_TRUE(seen.start(root));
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
  ASSERT_TRUE(seen.start(root));

  constexpr int kRenames = 20'000;
  for (int i = 0; i < kRenames; ++i) {
    fs::rename(root / (i % 2 ? "b" : "a"), root / (i % 2 ? "a" : "b"));
  }
  // The folder is watched under its final name, and nothing it held came again.
  touch(root / "a" / "mark.jpg");
  ASSERT_TRUE(seen.wait_for(Kind::create, root / "a" / "mark.jpg"));
  ASSERT_TRUE(seen.sync(root));

  std::lock_guard lock(seen.mutex);
  const auto spurious = std::count_if(seen.events.begin(), seen.events.end(), [](const auto& event) {
    return event.first == Kind::create && event.second.filename().native().starts_with("IMG_");
  });
  EXPECT_EQ(spurious, 0);
}

// Copy and import tools make a folder under a temporary name and rename it
// when done. A watcher that comes to the folder's creation only after the
// rename (held here until both have happened) cannot watch it by its old
// name: once the rename is decided, the folder is watched under its new name
// and what it holds counts as new.
TEST(Watcher, AFolderRenamedBeforeItCouldBeWatchedIsWatchedUnderItsNewName) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> before;      // while the watcher keeps up
    std::function<void(const fs::path&)> while_held;  // while it is behind
    std::vector<std::string> found;                   // reported as made, relative to the root
    std::string later;                                // a photo made afterwards
  };
  const auto nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"made, then renamed", nothing,
       [](const fs::path& root) {
         fs::create_directory(root / "shoot.tmp");
         fs::rename(root / "shoot.tmp", root / "shoot");
       },
       {}, "shoot/IMG_1.jpg"},
      {"made with a photo and a subfolder, then renamed", nothing,
       [](const fs::path& root) {
         fs::create_directories(root / "shoot.tmp" / "day1");
         touch(root / "shoot.tmp" / "IMG_0.jpg");
         fs::rename(root / "shoot.tmp", root / "shoot");
       },
       {"shoot/IMG_0.jpg"}, "shoot/day1/IMG_1.jpg"},
      {"a subfolder made in a watched folder just before the folder is renamed",
       [](const fs::path& root) { fs::create_directory(root / "shoot.tmp"); },
       [](const fs::path& root) {
         fs::create_directory(root / "shoot.tmp" / "day1");
         touch(root / "shoot.tmp" / "day1" / "IMG_0.jpg");
         fs::rename(root / "shoot.tmp", root / "shoot");
       },
       {"shoot/day1/IMG_0.jpg"}, "shoot/day1/IMG_1.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root);
    Seen seen;
    ASSERT_TRUE(seen.start(root));
    c.before(root);
    // Events come in order: once this is reported, the folder made before it is watched.
    touch(root / "caught-up.jpg");
    ASSERT_TRUE(seen.wait_for(Kind::create, root / "caught-up.jpg"));

    ASSERT_NO_FATAL_FAILURE(seen.hold_at(root / "hold.jpg"));
    c.while_held(root);
    seen.release();
    touch(root / c.later);
    ASSERT_TRUE(seen.sync(root));
    EXPECT_TRUE(seen.has(Kind::create, root / c.later));
    for (const std::string& found : c.found) EXPECT_TRUE(seen.has(Kind::create, root / found)) << found;
  }
}

// Copy and download tools make a folder under a temporary name, rename it,
// and make the next one under the same name. A watcher that comes to the
// first folder's creation only when the second stands under that name
// watches the second: its watch must go with that folder, not with the first
// one's rename, and the first folder is then watched as new. Should the
// second folder leave the tree, its watch ends with it.
TEST(Watcher, AWatchGoesWithItsFolderWhenATemporaryNameIsUsedTwice) {
  struct Case {
    const char* name;
    Kind kind;  // the watcher is kept at the `nth` report of "t" as `kind` ...
    int nth;    // ... while the second folder is renamed
    bool out;   // out of the tree, else to "b"
  };
  const Case cases[] = {
      {"kept as it reads the first folder's rename", Kind::rename, 1, false},
      {"kept as it comes to the second folder's creation", Kind::create, 2, false},
      {"kept as it reads the first folder's rename, the second moved out", Kind::rename, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root);
    Seen seen;
    ASSERT_TRUE(seen.start(root));
    ASSERT_NO_FATAL_FAILURE(seen.hold_at(root / "hold.jpg"));
    fs::create_directory(root / "t");
    fs::rename(root / "t", root / "a");
    fs::create_directory(root / "t");
    seen.hold(nth_report(c.kind, root / "t", c.nth));
    seen.release();
    ASSERT_TRUE(seen.wait_held());
    const fs::path second = c.out ? dir.path() / "out" : root / "b";
    fs::rename(root / "t", second);
    seen.release();
    if (c.out) {
      // Files made in the second folder once it has left are no longer the
      // tree's: not reported, under "a" least of all.
      ASSERT_TRUE(seen.settle(root, dir.path()));
      touch(second / "IMG_OUT.jpg");
      ASSERT_TRUE(seen.settle(root, dir.path()));
    }
    expect_photos_under_their_folders(seen, root, c.out ? std::vector{root / "a"} : std::vector{root / "a", second});
  }
}

// A copy into a folder under a temporary name ends with a rename of the
// folder, at once after its last file. A watcher behind both must report
// that file where it is, under the folder's new path: under the old one the
// file is found nowhere.
TEST(Watcher, AFileInAFolderRenamedBeforeTheWatcherCameToItIsReportedWhereItIs) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // in the folder still to be renamed
    Kind kind;
    std::string reported;  // relative to the folder
  };
  const Case cases[] = {
      {"made", [](const fs::path& folder) { touch(folder / "IMG_1.jpg"); }, Kind::create, "IMG_1.jpg"},
      {"written under a temporary name and renamed",
       [](const fs::path& folder) {
         touch(folder / "IMG_1.tmp");
         fs::rename(folder / "IMG_1.tmp", folder / "IMG_1.jpg");
       },
       Kind::rename, "IMG_1.jpg"},
      {"made in a subfolder", [](const fs::path& folder) { touch(folder / "day1" / "IMG_1.jpg"); }, Kind::create,
       "day1/IMG_1.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root / "shoot.tmp" / "day1");
    Seen seen;
    ASSERT_TRUE(seen.start(root));
    ASSERT_NO_FATAL_FAILURE(seen.hold_at(root / "hold.jpg"));
    c.make(root / "shoot.tmp");
    fs::rename(root / "shoot.tmp", root / "shoot");
    seen.release();
    ASSERT_TRUE(seen.sync(root));
    EXPECT_TRUE(seen.has(c.kind, root / "shoot" / c.reported));
    EXPECT_EQ(seen.photos_where_none_is(), std::vector<fs::path>{});
  }
}

// While one thread renames a folder back and forth, another makes files in
// it. The two halves of a rename can reach the watcher in different reads,
// and files made in the folder meanwhile must still be reported, under the
// folder's path as the rename decides it.
TEST(Watcher, FilesMadeInAFolderBetweenTheHalvesOfItsRenameAreReported) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "a");
  Seen seen;
  ASSERT_TRUE(seen.start(root));

  constexpr int kRenames = 20'000;
  constexpr int kFiles = 10'000;
  // The writer holds the folder itself, whatever its name at the moment.
  const int folder = ::open((root / "a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  std::thread renamer([&] {
    for (int i = 0; i < kRenames; ++i) fs::rename(root / (i % 2 ? "b" : "a"), root / (i % 2 ? "a" : "b"));
  });
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "w" + std::to_string(i) + ".jpg";
    const int fd = ::openat(folder, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  renamer.join();
  ::close(folder);
  ASSERT_TRUE(seen.sync(root));

  std::set<std::string> reported;
  {
    std::lock_guard lock(seen.mutex);
    for (const auto& [kind, path] : seen.events) {
      if (kind == Kind::create && (path.parent_path() == root / "a" || path.parent_path() == root / "b")) {
        reported.insert(path.filename());
      }
    }
  }
  int missing = 0;
  for (int i = 0; i < kFiles; ++i) missing += reported.contains("w" + std::to_string(i) + ".jpg") ? 0 : 1;
  EXPECT_EQ(missing, 0);
}

// The kernel drops events once its queue for the watch is full and says so
// once. The watcher's thread is held here while more than a queue's worth
// of files is made and a folder is renamed: afterwards the tree it watches
// must be the tree on disk, with photos made meanwhile reported and nothing
// that was there before the start.
TEST(Watcher, AfterEventsWereLostTheTreeIsReadAnewFromDisk) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "shoot");
  touch(root / "pre.jpg");
  touch(root / "shoot" / "old.jpg");
  Seen seen;
  ASSERT_TRUE(seen.start(root));

  ASSERT_NO_FATAL_FAILURE(seen.hold_at(root / "hold.jpg"));
  ASSERT_NO_FATAL_FAILURE(overflow(root));
  // Lost with the rest: a rename, photos made in the tree, a new folder.
  fs::rename(root / "shoot", root / "shoot2");
  touch(root / "shoot2" / "lost.jpg");
  touch(root / "lost.jpg");
  fs::create_directory(root / "new");
  touch(root / "new" / "in.jpg");
  seen.release();
  ASSERT_TRUE(eventually([&] { return seen.count(WatchError::Kind::lost) > 0; }, 120s)) << "the queue never overflowed";

  // Made once the watcher knows of the loss: reported by its own event.
  touch(root / "shoot2" / "after.jpg");
  ASSERT_TRUE(seen.sync(root));
  EXPECT_TRUE(seen.has(Kind::create, root / "shoot2" / "after.jpg"));
  EXPECT_FALSE(seen.has(Kind::create, root / "shoot" / "after.jpg"));
  for (const char* lost : {"shoot2/lost.jpg", "lost.jpg", "new/in.jpg"}) {
    EXPECT_TRUE(seen.has(Kind::create, root / lost)) << lost;
  }
  for (const char* before : {"pre.jpg", "shoot/old.jpg", "shoot2/old.jpg"}) {
    EXPECT_FALSE(seen.has(Kind::create, root / before)) << before;
  }
}

// The same name used twice around a loss of events: a folder renamed, and
// its name taken by a new folder, after the watcher dropped its queue and
// before it read the tree. Their events come after the walk that already
// found both folders where they are.
TEST(Watcher, AfterEventsWereLostAWatchGoesWithItsFolderToo) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "A");
  Seen seen;
  ASSERT_TRUE(seen.start(root));
  ASSERT_NO_FATAL_FAILURE(seen.hold_at(root / "hold.jpg"));
  ASSERT_NO_FATAL_FAILURE(overflow(root));
  seen.hold(is_lost);
  seen.release();
  ASSERT_TRUE(seen.wait_held()) << "the queue never overflowed";
  fs::rename(root / "A", root / "B");
  fs::create_directory(root / "A");
  seen.release();
  expect_photos_under_their_folders(seen, root, {root / "A", root / "B"});
}

// A folder the watcher may not open (a drive's lost+found, say) is told
// once, however often the tree is read, and keeps neither its siblings from
// being watched nor a reading of the tree after a loss of events from ending
// the watches of folders that left.
TEST(Watcher, AFolderThatCannotBeWatchedIsToldOnceAndTheRestIsWatched) {
  struct Case {
    const char* name;
    bool moved_in;  // a folder holding it is moved into the tree while watching; else it is there from the start
  };
  for (const Case& c : {Case{"there from the start", false}, Case{"moved in while watching", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path card = (c.moved_in ? dir.path() : root) / "card";
    fs::create_directories(card / "locked");
    fs::create_directories(root / "sibling");
    fs::create_directories(root / "leaving");
    quorvane_test::LockedFolder locked(card / "locked");
    Seen seen;
    {
      // The watcher's thread keeps the bound its starter had.
      const quorvane_test::PermissionsBind bind;
      ASSERT_TRUE(seen.start(root));
    }
    if (c.moved_in) {
      fs::rename(card, root / "card");
      locked.path = root / "card" / "locked";
    }
    touch(root / "sibling" / "IMG_1.jpg");
    ASSERT_TRUE(seen.wait_for(Kind::create, root / "sibling" / "IMG_1.jpg"));
    ASSERT_TRUE(seen.sync(root));
    {
      std::lock_guard lock(seen.mutex);
      ASSERT_EQ(seen.errors.size(), 1u);
      EXPECT_EQ(seen.errors[0].kind, WatchError::Kind::unwatched);
      EXPECT_EQ(seen.errors[0].folder, root / "card" / "locked");
      EXPECT_EQ(seen.errors[0].reason, "Permission denied");
    }

    // A folder leaves the tree while its events are lost with many others.
    ASSERT_NO_FATAL_FAILURE(seen.hold_at(root / "hold.jpg"));
    ASSERT_NO_FATAL_FAILURE(overflow(root));
    fs::rename(root / "leaving", dir.path() / "left");
    seen.release();
    ASSERT_TRUE(eventually([&] { return seen.count(WatchError::Kind::lost) > 0; }, 120s)) << "the queue never overflowed";
    ASSERT_TRUE(seen.sync(root));
    touch(dir.path() / "left" / "IMG_2.jpg");
    touch(root / "sibling" / "IMG_3.jpg");
    ASSERT_TRUE(seen.sync(root));
    EXPECT_TRUE(seen.has(Kind::create, root / "sibling" / "IMG_3.jpg"));
    EXPECT_FALSE(seen.has(Kind::create, root / "leaving" / "IMG_2.jpg"));
    EXPECT_EQ(seen.count(WatchError::Kind::unwatched), 1u);
  }
}

// Once the watched folder leaves its path, itself or with a folder above it,
// what lands in it would be reported under a path where it is not: that is
// told, and told again should it leave again after coming back.
TEST(Watcher, TheRootLeavingItsPathIsToldEachTime) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> leave;
    std::function<void(const fs::path& root)> come_back;  // then it leaves again
  };
  const auto rename_above = [](const fs::path& root) {
    fs::rename(root.parent_path(), root.parent_path().parent_path() / "renamed");
  };
  const Case cases[] = {
      {"renamed", [](const fs::path& root) { fs::rename(root, root.parent_path() / "renamed"); },
       [](const fs::path& root) { fs::rename(root.parent_path() / "renamed", root); }},
      {"removed", [](const fs::path& root) { fs::remove_all(root); }, nullptr},
      {"a folder above renamed", rename_above,
       [](const fs::path& root) { fs::rename(root.parent_path().parent_path() / "renamed", root.parent_path()); }},
      {"a folder above removed", [](const fs::path& root) { fs::remove_all(root.parent_path()); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.path() / "above" / "root";
    fs::create_directories(root / "day-1");
    Seen seen;
    ASSERT_TRUE(seen.start(root));
    ASSERT_TRUE(seen.sync(root));
    const std::string told = root.string() + ": the folder was moved, renamed or removed";
    c.leave(root);
    ASSERT_TRUE(eventually([&] { return !seen.told().empty(); }, 120s)) << "never told";
    if (c.come_back) {
      c.come_back(root);
      // Back where it was: watched as before.
      ASSERT_TRUE(seen.sync(root / "day-1"));
      c.leave(root);
      ASSERT_TRUE(eventually([&] { return seen.told().size() >= 2; }, 120s)) << "the second time was never told";
      EXPECT_EQ(seen.told(), (std::vector<std::string>{told, told}));
    } else {
      EXPECT_EQ(seen.told(), std::vector<std::string>{told});
    }
  }
}

// A rename within the tree is one event with both paths, old and new, so
// that what was known under the old path can be followed to the new one;
// one across the tree's edge has the path inside it alone. A writer closing
// its file is reported too: the file is complete then.
TEST(Watcher, ReportsARenameOnceWithBothPathsAndAWriterThatCloses) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir, const fs::path& root)> before;  // before the start
    std::function<void(const fs::path& dir, const fs::path& root)> act;
    std::vector<std::pair<Kind, std::vector<std::string>>> want;  // paths relative to the scratch folder
  };
  const auto nothing = [](const fs::path&, const fs::path&) {};
  const Case cases[] = {
      {"a file written and renamed in its folder", nothing,
       [](const fs::path&, const fs::path& root) {
         touch(root / "a.tmp");
         fs::rename(root / "a.tmp", root / "a.jpg");
       },
       {{Kind::create, {"root/a.tmp"}}, {Kind::written, {"root/a.tmp"}}, {Kind::rename, {"root/a.tmp", "root/a.jpg"}}}},
      {"a file moved out of a staging folder",
       [](const fs::path&, const fs::path& root) {
         fs::create_directories(root / ".staging");
         touch(root / ".staging" / "IMG.jpg");
       },
       [](const fs::path&, const fs::path& root) { fs::rename(root / ".staging" / "IMG.jpg", root / "IMG.jpg"); },
       {{Kind::rename, {"root/.staging/IMG.jpg", "root/IMG.jpg"}}}},
      {"a folder renamed", [](const fs::path&, const fs::path& root) { fs::create_directories(root / "tmp" / "d"); },
       [](const fs::path&, const fs::path& root) { fs::rename(root / "tmp", root / "shoot"); },
       {{Kind::rename, {"root/tmp", "root/shoot"}}}},
      {"a file moved in", [](const fs::path& dir, const fs::path&) { touch(dir / "in.jpg"); },
       [](const fs::path& dir, const fs::path& root) { fs::rename(dir / "in.jpg", root / "in.jpg"); },
       {{Kind::rename, {"root/in.jpg"}}}},
      {"a file moved out", [](const fs::path&, const fs::path& root) { touch(root / "out.jpg"); },
       [](const fs::path& dir, const fs::path& root) { fs::rename(root / "out.jpg", dir / "out.jpg"); },
       {{Kind::rename, {"root/out.jpg"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root);
    c.before(dir.path(), root);
    Seen seen;
    ASSERT_TRUE(seen.start(root));
    c.act(dir.path(), root);
    const auto got = [&] {
      std::lock_guard lock(seen.mutex);
      std::vector<std::pair<Kind, std::vector<std::string>>> out;
      for (const WatchEvent& event : seen.results) {
        std::vector<std::string> paths;
        for (const fs::path& path : event.paths) paths.push_back(path.lexically_relative(dir.path()).string());
        if (!paths.back().starts_with("root/sync-")) out.emplace_back(event.kind, paths);
      }
      return out;
    };
    // A rename out of the tree is told once its other half has had its time.
    ASSERT_TRUE(eventually([&] { return got().size() >= c.want.size(); }, 120s)) << testing::PrintToString(got());
    ASSERT_TRUE(seen.sync(root));
    EXPECT_EQ(got(), c.want);
  }
}

// `mkdir -p t/day1; mv t a; mkdir -p t/day1` with the watcher a moment
// behind: the first folder's "day1 made" is read when "t/day1" is the
// second folder's. It is handled once the rename has told where the first
// folder went, so both day1 folders are watched where they are.
TEST(Watcher, ASubfolderOfAFolderRenamedAwayIsWatchedWhereItIsWhenTheNameIsUsedAgain) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root);
  Seen seen;
  ASSERT_TRUE(seen.start(root));
  fs::create_directory(root / "t");
  ASSERT_TRUE(seen.sync(root));
  // Kept just after "t" is watched.
  ASSERT_NO_FATAL_FAILURE(seen.hold_at(root / "t" / "hold"));
  fs::create_directories(root / "t" / "day1");
  fs::rename(root / "t", root / "a");
  fs::create_directories(root / "t" / "day1");
  seen.release();
  expect_photos_under_their_folders(seen, root, {root / "a" / "day1", root / "t" / "day1"});
}

// A card or a drive pulled: the system ends every watch on it. The watch
// tells it, once, for the highest folder of the tree on that drive, and the
// rest of the tree is watched on.
TEST(Watcher, ADriveThatIsUnmountedIsTold) {
  struct Case {
    const char* name;
    const char* mount;  // relative to the scratch folder
    const char* told;   // the folder told, relative to the scratch folder
  };
  const Case cases[] = {
      {"the watched folder's drive", "drive", "drive/root"},
      {"a drive inside the tree", "root/card", "root/card"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path mount = dir.path() / c.mount;
    fs::create_directories(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    }
    fs::create_directories(mount / "DCIM");
    const fs::path watched = c.mount == std::string("drive") ? mount / "root" : root;
    fs::create_directories(watched);
    Seen seen;
    ASSERT_TRUE(seen.start(watched));
    ASSERT_TRUE(seen.sync(watched));
    ASSERT_EQ(::umount2(mount.c_str(), 0), 0) << std::strerror(errno);
    const std::string told = (dir.path() / c.told).string() + ": the drive was unmounted";
    ASSERT_TRUE(eventually([&] { return !seen.told().empty(); }, 120s)) << "never told";
    if (watched == root) {
      ASSERT_TRUE(seen.sync(root));  // the rest is watched on
    }
    EXPECT_EQ(seen.told(), std::vector<std::string>{told});
  }
}

// A reading of the tree after a loss of events that finds the watched folder
// gone tells it, and drops no watch: should the folder come back, it is
// watched as before.
TEST(Watcher, AfterEventsWereLostAWatchedFolderFoundGoneIsTold) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "day1");
  Seen seen;
  ASSERT_TRUE(seen.start(root));
  ASSERT_NO_FATAL_FAILURE(seen.hold_at(root / "hold.jpg"));
  ASSERT_NO_FATAL_FAILURE(overflow(root));
  // Lost with the rest: the folder's own notice of its rename.
  fs::rename(root, dir.path() / "away");
  seen.hold(is_lost);
  seen.release();
  ASSERT_TRUE(seen.wait_held()) << "the queue never overflowed";
  seen.release();
  ASSERT_TRUE(eventually([&] { return !seen.told().empty(); }, 120s)) << "never told";
  EXPECT_EQ(seen.told(), std::vector<std::string>{root.string() + ": the folder was moved, renamed or removed"});
  fs::rename(dir.path() / "away", root);
  expect_photos_under_their_folders(seen, root, {root, root / "day1"});
}

// A folder that cannot be read during a reading of the tree after a loss of
// events (no permission any more, too many open files, a failing card) is
// told, and keeps the watches below it: nothing says they left.
TEST(Watcher, AfterEventsWereLostTheWatchesBelowAFolderThatCannotBeReadStay) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "day1" / "card");
  Seen seen;
  {
    // The watcher's thread keeps the bound its starter had.
    const quorvane_test::PermissionsBind bind;
    ASSERT_TRUE(seen.start(root));
  }
  ASSERT_NO_FATAL_FAILURE(seen.hold_at(root / "hold.jpg"));
  ASSERT_NO_FATAL_FAILURE(overflow(root));
  {
    const quorvane_test::LockedFolder locked(root / "day1");
    seen.hold(is_lost);
    seen.release();
    ASSERT_TRUE(seen.wait_held()) << "the queue never overflowed";
    seen.release();
    ASSERT_TRUE(eventually([&] { return !seen.told().empty(); }, 120s)) << "never told";
    ASSERT_TRUE(seen.sync(root));
  }
  EXPECT_EQ(seen.told(), std::vector<std::string>{(root / "day1").string() + ": Permission denied"});
  expect_photos_under_their_folders(seen, root, {root / "day1", root / "day1" / "card"});
}

// Whether this process may make a user namespace of its own, where it can
// set its own limit on watches (a container may refuse it).
bool can_make_user_namespace() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Moves this process, which must have no other thread, into a user
// namespace of its own whose limit on inotify watches is `limit`; answers
// what went wrong.
std::string limit_watches(int limit) {
  if (::unshare(CLONE_NEWUSER) != 0) return std::string("unshare: ") + std::strerror(errno);
  const std::pair<const char*, std::string> settings[] = {
      {"/proc/self/setgroups", "deny"},
      {"/proc/self/uid_map", "0 0 1"},
      {"/proc/self/gid_map", "0 0 1"},
      {"/proc/sys/user/max_inotify_watches", std::to_string(limit)},
  };
  for (const auto& [file, value] : settings) {
    std::ofstream out(file);
    if (!(out << value << std::flush)) return std::string("cannot write ") + file;
  }
  return "";
}

// Past the system's limit on watches, every further folder is left out:
// one report says so, under the first folder left out, with how many there
// are, rather than one report each; a later walk that leaves out more tells
// the new number under the same folder.
TEST(Watcher, FoldersLeftOutByTheLimitOnWatchesAreToldTogether) {
  if (!can_make_user_namespace()) GTEST_SKIP() << "no user namespace to set a limit on watches in";
  quorvane_test::expect_in_own_process([]() -> std::string {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    constexpr int kFolders = 10;
    constexpr int kWatched = 3;
    for (int i = 0; i < kFolders; ++i) fs::create_directories(root / ("day-" + std::to_string(i)));
    // The root and each folder above it, up to "/", take a watch first.
    int taken = 1;
    for (fs::path p = root; p.has_relative_path(); p = p.parent_path()) ++taken;
    if (auto problem = limit_watches(taken + kWatched); !problem.empty()) return problem;

    Seen seen;
    if (!seen.start(root)) return "the watch did not start";
    if (!seen.sync(root)) return "the watch never caught up";
    const std::string reason = "the system's limit on watched folders is reached; ";
    const auto told = seen.told();
    if (told.size() != 1 || !told[0].starts_with((root / "day-").string()) ||
        !told[0].ends_with(reason + std::to_string(kFolders - kWatched) + " folders are not watched")) {
      return "told: " + testing::PrintToString(told);
    }
    fs::create_directories(root / "new-1" / "inner");
    if (!seen.sync(root)) return "the watch never caught up";
    const auto then = seen.told();
    const std::string first = told[0].substr(0, told[0].find(':'));
    const std::string want = first + ": " + reason + std::to_string(kFolders - kWatched + 1) + " folders are not watched";
    if (then != std::vector<std::string>{told[0], want}) return "then told: " + testing::PrintToString(then);
    return "";
  });
}

// Stopping waits for the watcher's thread, on the window's thread: it must
// not wait for a reading of a large tree to end. The watcher is kept at the
// first file that such a reading reports, the stop is asked for, and the
// reading must go no further.
TEST(Watcher, StopEndsAReadingOfTheTreeBetweenFolders) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root);
  Seen seen;
  ASSERT_TRUE(seen.start(root));
  ASSERT_NO_FATAL_FAILURE(seen.hold_at(root / "hold.jpg"));
  for (int i = 0; i < 20; ++i) {
    const fs::path folder = root / ("day-" + std::to_string(i));
    fs::create_directory(folder);
    for (int j = 0; j < 100; ++j) touch(folder / ("IMG_" + std::to_string(j) + ".jpg"));
  }
  ASSERT_NO_FATAL_FAILURE(overflow(root));
  // The first report after the loss is the reading's.
  seen.hold([lost = false](const WatchResult& result) mutable {
    if (is_lost(result)) lost = true;
    return lost && result.has_value();
  });
  seen.release();
  ASSERT_TRUE(seen.wait_held()) << "the queue never overflowed";

  std::atomic<pid_t> stopper_tid{0};
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    stopper_tid = ::gettid();
    seen.watcher->stop();
    stopped = true;
  });
  // Asleep in the stop: it waits for the watcher's thread.
  const bool waiting = eventually([&] { return stopper_tid != 0 && quorvane_test::asleep(stopper_tid); }, 120s);
  const size_t reported = seen.count();
  seen.release();
  // A stop that never returns ends the run here (the stopper cannot be joined).
  ASSERT_TRUE(eventually([&] { return stopped.load(); }, 120s)) << "the stop never returned";
  stopper.join();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(seen.count(), reported);
}

// A thread that waits for the watch (an upload that found its photo gone)
// is answered only once what was waiting to be read when it asked has been
// handled, a rename that waits for its other half included.
TEST(Watcher, AThreadThatWaitsForTheWatchIsAnsweredOnceWhatWasWaitingIsHandled) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(root / "tmp");
  fs::create_directories(root / "away");
  fs::create_directories(outside);
  Seen seen;
  ASSERT_TRUE(seen.start(root));
  struct Case {
    const char* name;
    std::function<void()> change;
    Kind kind;
    fs::path told;
  };
  const Case cases[] = {
      {"a folder renamed", [&] { fs::rename(root / "tmp", root / "shoot"); }, Kind::rename, root / "shoot"},
      {"a folder moved out of the tree", [&] { fs::rename(root / "away", outside / "away"); }, Kind::rename,
       root / "away"},
      {"a photo made", [&] { touch(root / "new.jpg"); }, Kind::create, root / "new.jpg"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(seen.hold_at(root / ("hold-" + std::to_string(++round) + ".jpg")));
    c.change();
    std::atomic<bool> answered{false};
    bool had_it = false;
    seen.catch_up.after_pending([&] {
      had_it = seen.has(c.kind, c.told);
      answered = true;
    });
    EXPECT_FALSE(answered.load()) << "answered while the watcher was kept";
    seen.release();
    ASSERT_TRUE(eventually([&] { return answered.load(); }, 120s));
    EXPECT_TRUE(had_it) << "answered before it was told";
  }
}

// Where events cannot tell what happened, a folder is read anew: its files
// changed since the start are reported again (the handler tells which it
// knows), the nearest folder there when the one asked for is gone; a folder
// outside the tree is never read.
TEST(Watcher, AFolderReadAnewReportsItsFilesChangedSinceTheStart) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "sub");
  fs::create_directories(dir.path() / "outside");
  touch(root / "before.jpg");
  touch(dir.path() / "outside" / "out.jpg");
  Seen seen;
  ASSERT_TRUE(seen.start(root));
  touch(root / "a.jpg");
  touch(root / "sub" / "b.jpg");
  ASSERT_TRUE(seen.wait_for(Kind::create, root / "a.jpg"));
  ASSERT_TRUE(seen.wait_for(Kind::create, root / "sub" / "b.jpg"));
  ASSERT_TRUE(seen.sync(root));

  struct Case {
    const char* name;
    fs::path reread;
    std::vector<fs::path> again;  // reported a second time
  };
  const Case cases[] = {
      {"the root", root, {root / "a.jpg"}},
      {"a folder gone: the nearest one there", root / "gone" / "deeper", {root / "a.jpg"}},
      {"a subfolder", root / "sub", {root / "sub" / "b.jpg"}},
      {"a folder outside the tree", dir.path() / "outside", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t a = seen.count(Kind::create, root / "a.jpg");
    const size_t b = seen.count(Kind::create, root / "sub" / "b.jpg");
    std::atomic<bool> answered{false};
    seen.catch_up.after_pending([&] { answered = true; }, c.reread);
    ASSERT_TRUE(eventually([&] { return answered.load(); }, 120s));
    const auto again = [&](const fs::path& path) {
      return std::find(c.again.begin(), c.again.end(), path) != c.again.end() ? 1u : 0u;
    };
    EXPECT_EQ(seen.count(Kind::create, root / "a.jpg"), a + again(root / "a.jpg"));
    EXPECT_EQ(seen.count(Kind::create, root / "sub" / "b.jpg"), b + again(root / "sub" / "b.jpg"));
  }
  EXPECT_FALSE(seen.has(Kind::create, root / "before.jpg"));
  EXPECT_FALSE(seen.has(Kind::create, dir.path() / "outside" / "out.jpg"));

  // With no watch running, a waiting thread is answered at once.
  seen.watcher->stop();
  bool answered = false;
  seen.catch_up.after_pending([&] { answered = true; });
  EXPECT_TRUE(answered);
  WatchSync never_started;
  answered = false;
  never_started.after_pending([&] { answered = true; });
  EXPECT_TRUE(answered);
}

TEST(Watcher, StopEndsDeliveryAndStartFailsForMissingRoots) {
  TempDir dir;
  Seen seen;
  ASSERT_TRUE(seen.start(dir.path()));
  touch(dir.path() / "a.jpg");
  ASSERT_TRUE(seen.wait_for(Kind::create, dir.path() / "a.jpg"));
  seen.watcher->stop();
  const size_t before = seen.count();
  touch(dir.path() / "b.jpg");
  // Only gives a watcher that kept running a chance to show it; a slow
  // machine can make this miss such a fault, never fail a sound watcher.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(seen.count(), before);
  seen.watcher->stop();  // a second stop is harmless

  auto missing = Watcher::start(dir.path() / "nope", seen.handler());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::platform
