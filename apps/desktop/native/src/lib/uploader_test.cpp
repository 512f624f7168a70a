#include "lib/uploader.h"

#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "fake_service.h"
#include "support/fixtures.h"
#include "support/thread_starts.h"

namespace quorvane_lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane_test::Endpoint;
using quorvane_test::FakeService;
using quorvane_test::Fault;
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

  // Waits until `count` files have finished (done or error).
  bool wait_finished(size_t count, std::chrono::milliseconds limit = 10s) {
    return wait_until([&] { return finished().size() >= count; }, limit);
  }

  // Waits until `count` events have come, whichever files they are for.
  bool wait_events(size_t count, std::chrono::milliseconds limit = 10s) {
    return wait_until([&] { return all().size() >= count; }, limit);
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

  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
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
  std::this_thread::sleep_for(50ms);
  write(root / "day2" / "h.png", "h");

  ASSERT_TRUE(f.events.wait_finished(4));
  std::this_thread::sleep_for(300ms);  // nothing else may follow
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

TEST(Uploader, WaitsForAFileThatIsStillBeingWritten) {
  Fixture f;
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  const fs::path path = f.dir.path() / "slow.jpg";
  std::string written;
  {
    std::ofstream out(path, std::ios::binary);
    // Keeps growing for well past the first look at it.
    for (int i = 0; i < 12; ++i) {
      const std::string chunk(1000, static_cast<char>('a' + i));
      out << chunk << std::flush;
      written += chunk;
      std::this_thread::sleep_for(50ms);
    }
  }
  ASSERT_TRUE(f.events.wait_finished(1));
  EXPECT_EQ(f.events.finished()["slow.jpg"], "done");
  EXPECT_EQ(f.service.file("uploads/g1/slow.jpg")->bytes, written);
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
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(f.events.all().size(), 2u);

  stop_uploader(f.state);
  write(root / "while-stopped.jpg", "2");
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(f.events.all().size(), 2u);  // files at rest stay put

  // After the restart, a new event for the same path uploads it again.
  fs::rename(root / "a.jpg", root / "a.tmp");
  fs::rename(root / "a.tmp", root / "a.jpg");
  ASSERT_TRUE(f.events.wait_events(4));
  const auto events = f.events.all();
  ASSERT_EQ(events.size(), 4u);
  for (size_t i : {2u, 3u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i]["name"], "a.jpg");
    EXPECT_EQ(events[i]["status"], i == 2 ? "start" : "done");
  }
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

TEST(Uploader, ABurstOfFilesUploadsAFewAtATime) {
  Fixture f;
  f.service.set_fault(Endpoint::create, Fault::stalled(200ms));  // keeps each upload busy for a while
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
  // Created, then replaced by a rename onto the same path before it settles.
  write(f.dir.path() / "same.jpg", "first");
  write(f.dir.path() / "same.tmp", "second");
  fs::rename(f.dir.path() / "same.tmp", f.dir.path() / "same.jpg");
  ASSERT_TRUE(f.events.wait_finished(1));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(f.events.all().size(), 2u);
  EXPECT_EQ(f.service.file("uploads/g1/same.jpg")->bytes, "second");
  stop_uploader(f.state);
}

// A photo whose upload cannot get a thread of its own is still sent: the
// thread that found it settled sends it.
TEST(Uploader, UploadsAPhotoWhenNoThreadCanStartForTheUpload) {
  Fixture f;
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  // In a process of its own, as under CTest, the photo's way starts three
  // threads: the timer's, a worker for the settling check and the upload's.
  quorvane_test::refuse_thread_starts(1, /*allowed=*/2);
  write(f.dir.path() / "a.jpg", "a");
  ASSERT_TRUE(f.events.wait_finished(1));
  EXPECT_EQ(quorvane_test::stop_refusing_thread_starts(), 1);
  EXPECT_EQ(f.events.finished()["a.jpg"], "done");
  stop_uploader(f.state);
}

TEST(Uploader, StoppedWatchUploadsNothingNew) {
  Fixture f;
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  stop_uploader(f.state);
  write(f.dir.path() / "late.jpg", "x");
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(f.events.all().empty());
  EXPECT_FALSE(f.state.watcher.watcher);
}

}  // namespace
}  // namespace quorvane_lib
