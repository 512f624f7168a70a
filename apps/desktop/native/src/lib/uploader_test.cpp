#include "lib/uploader.h"

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "fake_service.h"
#include "support/fixtures.h"
#include "support/own_process.h"
#include "support/permissions.h"
#include "support/thread_starts.h"
#include "support/waiting.h"

namespace quorvane_lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane_test::Endpoint;
using quorvane_test::FakeService;
using quorvane_test::Fault;
using quorvane_test::eventually;
using quorvane_test::TempDir;

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Collects "upload" events as the page would receive them.
class Events {
 public:
  UploaderEnv env() {
    UploaderEnv env;
    env.emit = [this](std::string_view name, nlohmann::ordered_json payload) {
      std::lock_guard lock(m_mutex);
      m_all.push_back({std::string(name), std::move(payload)});
    };
    env.settle = 100ms;
    env.recheck = 100ms;
    return env;
  }

  // Waits until `count` files have finished (done or error). The bound only
  // catches uploads that never end.
  bool wait_finished(size_t count) {
    return eventually([&] { return finished().size() >= count; }, 120s);
  }

  // Waits until `count` events have come, whichever files they are for.
  bool wait_events(size_t count) {
    return eventually([&] { return all().size() >= count; }, 120s);
  }

  // Final status by file name: "done" or "error: <message>".
  std::map<std::string, std::string> finished() {
    std::lock_guard lock(m_mutex);
    std::map<std::string, std::string> out;
    for (const auto& [name, e] : m_all) {
      if (e["status"] == "done") out[e["name"]] = "done";
      if (e["status"] == "error") out[e["name"]] = "error: " + e["message"].get<std::string>();
    }
    return out;
  }

  // The events of one file, by name.
  std::vector<std::string> statuses(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : all()) {
      if (e["name"] == name) out.push_back(e["status"]);
    }
    return out;
  }

  std::vector<nlohmann::ordered_json> all() {
    std::lock_guard lock(m_mutex);
    std::vector<nlohmann::ordered_json> out;
    for (const auto& [name, e] : m_all) {
      EXPECT_EQ(name, "upload");
      out.push_back(e);
    }
    return out;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> m_all;
};

// Members in the order they must outlive each other: the watch goes first.
struct Fixture {
  TempDir dir;
  Events events;
  FakeService service;
  AppState state;
  Config config() { return {service.base_url(), service.device_key(), dir.path().string()}; }

  // The paths queued since the last start: only these are ever uploaded.
  std::set<std::string> queued() {
    std::lock_guard lock(state.seen.mutex);
    return state.seen.paths;
  }

  // Writes a photo and waits until it has been uploaded. The watch handles
  // events in order, so everything that happened in the tree before has been
  // handled by then: what is not queued now will not be uploaded.
  void mark(const std::string& name) {
    write(dir.path() / name, "mark");
    ASSERT_TRUE(eventually([&] { return events.finished().contains(name); }, 120s));
  }
};

TEST(Uploader, UploadsNewPhotosOnceAndSkipsEverythingElse) {
  Fixture f;
  const fs::path root = f.dir.path();
  write(root / "already-there.jpg", "old");
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));

  write(root / "a.JPG", "a");
  write(root / "b.HeIf", "b");
  write(root / "c.jpg.part", "c");
  write(root / "d.cr3", "d");
  write(root / ".jpg", "e");
  write(root / "nodot", "f");
  fs::create_directory(root / "folder.jpg");
  // Written under a temporary name, then renamed: uploaded once, under the final name.
  write(root / "g.tmp", "g");
  fs::rename(root / "g.tmp", root / "g.jpg");
  // A new subfolder and a file in it.
  fs::create_directories(root / "day2");
  write(root / "day2" / "h.png", "h");

  ASSERT_TRUE(f.events.wait_finished(4));
  // The last file found means every earlier one was handled: nothing else is
  // queued, so nothing else will follow.
  EXPECT_EQ(f.queued(), (std::set<std::string>{(root / "a.JPG").string(), (root / "b.HeIf").string(),
                                                (root / "g.jpg").string(), (root / "day2" / "h.png").string()}));
  const std::map<std::string, std::string> want = {
      {"a.JPG", "done"}, {"b.HeIf", "done"}, {"g.jpg", "done"}, {"h.png", "done"}};
  EXPECT_EQ(f.events.finished(), want);
  EXPECT_EQ(f.service.files().size(), 4u);
  EXPECT_EQ(f.service.file("uploads/g1/g.jpg")->bytes, "g");
  EXPECT_EQ(f.service.file("uploads/g1/b.HeIf")->type, "image/heif");

  // Each file: "start" first, then its result, with the full path as id.
  std::map<std::string, std::vector<std::string>> by_id;
  for (const auto& e : f.events.all()) {
    const std::string id = e["id"];
    const std::string name = e["name"];
    const std::string status = e["status"];
    EXPECT_EQ(e.dump(), nlohmann::json(id).dump().insert(0, R"({"id":)") + R"(,"name":)" + nlohmann::json(name).dump() +
                            R"(,"status":)" + nlohmann::json(status).dump() + R"(,"message":""})");
    by_id[e["id"]].push_back(e["status"]);
  }
  EXPECT_EQ(by_id[(root / "day2" / "h.png").string()], (std::vector<std::string>{"start", "done"}));
  EXPECT_EQ(by_id.size(), 4u);
  stop_uploader(f.state);
}

// Whether a file is complete is judged by time, as the product does: it is
// looked at every so often until it has not changed since the last look. A
// writer paced well inside that interval keeps the file from being taken as
// done, but a machine that stalls the writer for a whole interval may rightly
// have part of the file sent. So the test does not count on the pace holding:
// it notes when each change was made, and takes a short upload only where the
// writer really stood still for an interval after the last change it holds.
TEST(Uploader, WaitsForAFileThatIsStillBeingWritten) {
  constexpr auto kLook = 500ms;  // the settling wait and the recheck alike
  Fixture f;
  UploaderEnv env = f.events.env();
  env.settle = kLook;
  env.recheck = kLook;
  ASSERT_TRUE(start_uploader(f.state, f.config(), env));
  const fs::path path = f.dir.path() / "slow.jpg";
  struct Change {
    size_t size;  // of the file once made
    std::chrono::steady_clock::time_point began;
    std::chrono::steady_clock::time_point ended;
  };
  std::vector<Change> changes;
  std::string written;
  {
    const auto began = std::chrono::steady_clock::now();
    std::ofstream out(path, std::ios::binary);
    changes.push_back({0, began, std::chrono::steady_clock::now()});
    // Keeps growing past the first two looks at it.
    for (int i = 0; i < 24; ++i) {
      const std::string chunk(1000, static_cast<char>('a' + i % 26));
      const auto chunk_began = std::chrono::steady_clock::now();
      out << chunk << std::flush;
      written += chunk;
      changes.push_back({written.size(), chunk_began, std::chrono::steady_clock::now()});
      std::this_thread::sleep_for(50ms);
    }
  }
  ASSERT_TRUE(f.events.wait_finished(1));
  EXPECT_EQ(f.events.finished()["slow.jpg"], "done");
  const auto sent = f.service.file("uploads/g1/slow.jpg");
  ASSERT_TRUE(sent);
  ASSERT_TRUE(written.starts_with(sent->bytes));
  if (sent->bytes.size() < written.size()) {
    // Two looks an interval apart saw the same file, so no change came
    // between them: some change the upload holds and the next one lie at
    // least an interval apart.
    bool stood_still = false;
    for (size_t k = 0; k + 1 < changes.size() && changes[k].size <= sent->bytes.size(); ++k) {
      stood_still = stood_still || changes[k + 1].ended - changes[k].began >= kLook;
    }
    EXPECT_TRUE(stood_still) << "sent " << sent->bytes.size() << " of " << written.size()
                             << " bytes while the writer kept on";
  }
  stop_uploader(f.state);
}

TEST(Uploader, RestartForgetsQueuedPathsButNotFilesAtRest) {
  Fixture f;
  const fs::path root = f.dir.path();
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  write(root / "a.jpg", "1");
  ASSERT_TRUE(f.events.wait_finished(1));

  // Renamed away and back while watching: not uploaded again.
  fs::rename(root / "a.jpg", root / "a.tmp");
  fs::rename(root / "a.tmp", root / "a.jpg");
  ASSERT_NO_FATAL_FAILURE(f.mark("mark-1.jpg"));
  EXPECT_EQ(f.events.statuses("a.jpg"), (std::vector<std::string>{"start", "done"}));

  stop_uploader(f.state);
  write(root / "while-stopped.jpg", "2");
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  ASSERT_NO_FATAL_FAILURE(f.mark("mark-2.jpg"));
  EXPECT_EQ(f.queued(), std::set<std::string>{(root / "mark-2.jpg").string()});  // files at rest stay put
  EXPECT_TRUE(f.events.statuses("while-stopped.jpg").empty());

  // After the restart, a new event for the same path uploads it again.
  fs::rename(root / "a.jpg", root / "a.tmp");
  fs::rename(root / "a.tmp", root / "a.jpg");
  ASSERT_TRUE(eventually([&] { return f.events.statuses("a.jpg").size() >= 4; }, 120s));
  EXPECT_EQ(f.events.statuses("a.jpg"), (std::vector<std::string>{"start", "done", "start", "done"}));
  stop_uploader(f.state);
}

TEST(Uploader, FailedStartKeepsTheActiveWatch) {
  Fixture f;
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  for (const std::string& folder : {std::string(), (f.dir.path() / "missing").string()}) {
    Config bad = f.config();
    bad.folder = folder;
    auto started = start_uploader(f.state, bad, f.events.env());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "Folder not found.");
  }
  write(f.dir.path() / "still.jpg", "x");
  ASSERT_TRUE(f.events.wait_finished(1));
  EXPECT_EQ(f.events.finished()["still.jpg"], "done");

  // A regular file passes the folder check.
  Config file_config = f.config();
  file_config.folder = (f.dir.path() / "still.jpg").string();
  EXPECT_TRUE(start_uploader(f.state, file_config, f.events.env()));
  stop_uploader(f.state);
  stop_uploader(f.state);  // nothing active: nothing happens
}

TEST(Uploader, FailuresAndOddNamesAreReportedInEvents) {
  Fixture f;
  f.service.set_fault(Endpoint::create, Fault::answer_status(500));
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  write(f.dir.path() / "\xFF.jpg", "x");
  ASSERT_TRUE(f.events.wait_finished(1));
  const auto events = f.events.all();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["status"], "start");
  EXPECT_EQ(events[0]["name"], "photo");
  EXPECT_EQ(events[0]["message"], "");
  EXPECT_EQ(events[0]["id"], (f.dir.path() / "\xEF\xBF\xBD.jpg").string());
  EXPECT_EQ(events[1]["status"], "error");
  EXPECT_EQ(events[1]["message"], "HTTP status 500 from " + f.service.base_url() + "/api/ingest/uploads/create");
  stop_uploader(f.state);
}

// A folder the watch cannot cover is a failed row of its own in the log, told
// once: its photos would otherwise never be sent, without a word. The rest of
// the tree uploads.
TEST(Uploader, TellsOfAFolderItCannotWatchAndUploadsTheRest) {
  Fixture f;
  const fs::path root = f.dir.path();
  fs::create_directories(root / "lost+found");
  fs::create_directories(root / "day1");
  const quorvane_test::LockedFolder locked(root / "lost+found");
  {
    // The watcher's thread keeps the bound its starter had.
    const quorvane_test::PermissionsBind bind;
    ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  }
  write(root / "day1" / "a.jpg", "a");
  // The folder is told as the watch starts, before any photo is handled.
  ASSERT_TRUE(eventually([&] { return f.events.finished().contains("a.jpg"); }, 120s));

  const std::string folder = (root / "lost+found").string();
  std::vector<std::string> told;
  for (const auto& e : f.events.all()) {
    if (e["id"] == folder) told.push_back(e.dump());
  }
  const nlohmann::ordered_json want = {
      {"id", folder}, {"name", "Cannot watch " + folder}, {"status", "error"}, {"message", "Permission denied"}};
  EXPECT_EQ(told, std::vector<std::string>{want.dump()});
  EXPECT_EQ(f.events.finished()["a.jpg"], "done");
  stop_uploader(f.state);
}

TEST(Uploader, ABurstOfFilesUploadsAFewAtATime) {
  Fixture f;
  // Keeps each upload busy for a while, and holds the first back until a
  // second runs beside it: parallel uploads meet whatever the machine's pace.
  f.service.set_fault(Endpoint::create, Fault::stalled(200ms).meeting(2));
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  constexpr int kFiles = 10;
  for (int i = 0; i < kFiles; ++i) write(f.dir.path() / ("IMG_" + std::to_string(i) + ".jpg"), std::to_string(i));
  ASSERT_TRUE(f.events.wait_finished(kFiles));
  EXPECT_EQ(f.service.files().size(), static_cast<size_t>(kFiles));
  EXPECT_LE(f.service.most_at_once(Endpoint::create), static_cast<int>(kParallelUploads));
  EXPECT_GE(f.service.most_at_once(Endpoint::create), 2);
  // Every file still reports "start" before its result.
  std::map<std::string, std::vector<std::string>> by_name;
  for (const auto& e : f.events.all()) by_name[e["name"]].push_back(e["status"]);
  for (const auto& [name, statuses] : by_name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(statuses, (std::vector<std::string>{"start", "done"}));
  }
  stop_uploader(f.state);
}

TEST(Uploader, APathSeenTwiceUploadsOnce) {
  Fixture f;
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  {
    // Created, then replaced by a rename onto the same path before it
    // settles: the watch cannot queue the first until both are done.
    std::lock_guard hold(f.state.seen.mutex);
    write(f.dir.path() / "same.jpg", "first");
    write(f.dir.path() / "same.tmp", "second");
    fs::rename(f.dir.path() / "same.tmp", f.dir.path() / "same.jpg");
  }
  ASSERT_NO_FATAL_FAILURE(f.mark("mark.jpg"));
  ASSERT_TRUE(f.events.wait_finished(2));
  EXPECT_EQ(f.events.statuses("same.jpg"), (std::vector<std::string>{"start", "done"}));
  EXPECT_EQ(f.service.file("uploads/g1/same.jpg")->bytes, "second");
  stop_uploader(f.state);
}

// A photo whose upload cannot get a thread of its own is still sent: the
// thread that found it settled sends it. Which thread starts the photo's way
// meets is known only where the runtime has no idle thread to take a task
// without a start: the test runs in a process of its own.
TEST(Uploader, UploadsAPhotoWhenNoThreadCanStartForTheUpload) {
  quorvane_test::expect_in_own_process([]() -> std::string {
    Fixture f;
    if (!start_uploader(f.state, f.config(), f.events.env())) return "the watch did not start";
    // The photo's way starts three threads: the timer's, a worker for the
    // settling check and the upload's.
    quorvane_test::RefusedThreadStarts refusal(1, /*allowed=*/2);
    write(f.dir.path() / "a.jpg", "a");
    const bool finished = f.events.wait_finished(1);
    const int refused = refusal.stop();
    stop_uploader(f.state);
    const std::string result = f.events.finished()["a.jpg"];
    if (finished && refused == 1 && result == "done") return "";
    return "refused " + std::to_string(refused) + " thread starts; a.jpg: " + result;
  });
}

TEST(Uploader, StoppedWatchUploadsNothingNew) {
  Fixture f;
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  stop_uploader(f.state);
  write(f.dir.path() / "late.jpg", "x");
  // Only gives a watch that kept running a chance to show it; a slow machine
  // can make this miss such a fault, never fail a sound uploader.
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(f.events.all().empty());
  EXPECT_FALSE(f.state.watcher.watcher);
}

}  // namespace
}  // namespace quorvane_lib
