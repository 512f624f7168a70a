#include "lib/uploader.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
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
using quorvane_test::RecordedRequest;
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
      std::shared_ptr<quorvane_test::Gate> gate;
      {
        std::lock_guard lock(m_mutex);
        if (m_hold && payload["name"].get<std::string>().starts_with("Cannot watch")) gate = std::exchange(m_hold, {});
        m_all.push_back({std::string(name), std::move(payload)});
      }
      if (gate) {
        m_held = true;
        gate->wait();
      }
    };
    env.settle = 100ms;
    env.recheck = 100ms;
    env.quiet = 1s;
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

  // Makes the next "Cannot watch" row wait, on the thread that tells it (the
  // watcher's), until `gate` opens.
  void hold_at_cannot_watch(std::shared_ptr<quorvane_test::Gate> gate) {
    std::lock_guard lock(m_mutex);
    m_hold = std::move(gate);
  }
  bool held() const { return m_held; }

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
  std::shared_ptr<quorvane_test::Gate> m_hold;
  std::atomic<bool> m_held{false};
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
    std::lock_guard lock(state.seen->mutex);
    const auto paths = state.seen->photos.under(dir.path().string());
    return {paths.begin(), paths.end()};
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

using Clock = std::chrono::steady_clock;

// A writer that keeps its file open while it writes it chunk by chunk, and
// notes when each change was made.
struct SlowWriter {
  struct Change {
    size_t size;  // of the file once made
    Clock::time_point began;
    Clock::time_point ended;
  };
  std::vector<Change> changes;
  std::string written;

  // Writes `chunks` chunks of `chunk_size` bytes, `pace` apart, and pauses
  // `pause` after chunk `pause_after`.
  void write(const fs::path& path, int chunks, size_t chunk_size, std::chrono::milliseconds pace, int pause_after = -1,
             std::chrono::milliseconds pause = {}) {
    const auto began = Clock::now();
    std::ofstream out(path, std::ios::binary);
    changes.push_back({0, began, Clock::now()});
    for (int i = 0; i < chunks; ++i) {
      const std::string chunk(chunk_size, static_cast<char>('a' + i % 26));
      const auto chunk_began = Clock::now();
      out << chunk << std::flush;
      written += chunk;
      changes.push_back({written.size(), chunk_began, Clock::now()});
      std::this_thread::sleep_for(i == pause_after ? pause : pace);
    }
  }

  // Opens the file again and writes `chunks` more chunks at once, then closes it.
  void append(const fs::path& path, int chunks, size_t chunk_size) {
    const auto began = Clock::now();
    std::ofstream out(path, std::ios::binary | std::ios::app);
    for (int i = 0; i < chunks; ++i) {
      const std::string chunk(chunk_size, static_cast<char>('A' + i % 26));
      out << chunk << std::flush;
      written += chunk;
      changes.push_back({written.size(), began, Clock::now()});
    }
  }

  // The upload holds the start of the file; it may hold less than all only
  // where the writer stood still for `interval` after the last change it
  // holds, as a machine that stalls the writer can make it do. The pace of
  // a loaded machine is not counted on: the check takes the times noted.
  void expect_sent_whole(const std::string& sent, Clock::duration interval) const {
    ASSERT_TRUE(written.starts_with(sent)) << "sent bytes that were never written";
    if (sent.size() == written.size()) return;
    size_t last = 0;  // the last change the upload holds
    while (last + 1 < changes.size() && changes[last + 1].size <= sent.size()) ++last;
    ASSERT_LT(last + 1, changes.size());
    EXPECT_GE(changes[last + 1].ended - changes[last].began, interval)
        << "sent " << sent.size() << " of " << written.size() << " bytes while the writer kept on";
  }
};

// Waits for the photo `name` of `writer` and checks that it was sent, whole
// or short only where the writer stood still for `interval`.
void expect_sent_whole(Fixture& f, const SlowWriter& writer, const std::string& name, Clock::duration interval) {
  ASSERT_TRUE(f.events.wait_finished(1));
  EXPECT_EQ(f.events.finished()[name], "done");
  const auto sent = f.service.file("uploads/g1/" + name);
  ASSERT_TRUE(sent);
  writer.expect_sent_whole(sent->bytes, interval);
}

// A file whose writer keeps it open is taken as complete only once it has
// not changed for a long while: a writer paced well inside that, or one that
// pauses mid-file (a card reader's hiccup, a network share, a camera sending
// over the air), is waited for, and its photo is sent whole once it closes.
TEST(Uploader, WaitsForAFileThatIsStillBeingWritten) {
  struct Case {
    const char* name;
    std::chrono::milliseconds look;   // the settling wait and the recheck alike
    std::chrono::milliseconds quiet;  // for a writer that keeps the file open
    int chunks;
    size_t chunk_size;
    int pause_after;  // -1: none
    std::chrono::milliseconds pause;
  };
  const UploaderEnv product;
  const Case cases[] = {
      // Keeps growing past the first looks at it.
      {"a steady writer, looked at often", 500ms, 2s, 24, 1000, -1, {}},
      // 5 MB in steps of 100 KB, paused after 1.4 s, with the product's own timing.
      {"a writer that pauses 1.2 s", product.settle, product.quiet, 50, 100'000, 27, 1200ms},
      {"a writer that pauses 3 s", product.settle, product.quiet, 50, 100'000, 27, 3000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    UploaderEnv env = f.events.env();
    env.settle = c.look;
    env.recheck = std::min(c.look, product.recheck);
    env.quiet = c.quiet;
    ASSERT_TRUE(start_uploader(f.state, f.config(), env));
    SlowWriter writer;
    writer.write(f.dir.path() / "slow.jpg", c.chunks, c.chunk_size, 50ms, c.pause_after, c.pause);
    ASSERT_NO_FATAL_FAILURE(expect_sent_whole(f, writer, "slow.jpg", env.quiet));
    stop_uploader(f.state);
  }
}

// A writer that never closes its file does not keep its photo back for ever.
TEST(Uploader, SendsAPhotoWhoseWriterKeepsItOpenOnceItHasBeenLeftAlone) {
  Fixture f;
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  std::ofstream out(f.dir.path() / "open.jpg", std::ios::binary);
  out << "whole" << std::flush;
  ASSERT_TRUE(f.events.wait_finished(1));
  EXPECT_EQ(f.events.finished()["open.jpg"], "done");
  EXPECT_EQ(f.service.file("uploads/g1/open.jpg")->bytes, "whole");
  stop_uploader(f.state);
}

// Copy and import tools fill a folder under a temporary name and rename it
// when the batch is complete, or land each photo in a staging folder and
// move it into place. Each photo follows its file until its upload starts:
// it is sent once, under the path where it ended up, with no failed row for
// the path it had. Should this machine stall the test for a whole settling
// wait, a photo may start before its move: it is then sent from where it was,
// still once.
TEST(Uploader, SendsAPhotoOnceUnderItsFinalPathWhenItMovesBeforeItsUpload) {
  struct Case {
    const char* name;
    std::vector<std::string> made;                     // photos written, relative to the root
    std::function<void(const fs::path& root)> move;    // once they are queued
    std::vector<std::string> sent;                     // where they end up, relative to the root
    std::function<void(const fs::path& root)> after = nullptr;  // once the move is made
  };
  const std::vector<std::string> batch = {"tmp/IMG_1.jpg", "tmp/IMG_2.jpg", "tmp/day1/IMG_3.jpg"};
  const Case cases[] = {
      {"the folder renamed", batch, [](const fs::path& root) { fs::rename(root / "tmp", root / "shoot"); },
       {"shoot/IMG_1.jpg", "shoot/IMG_2.jpg", "shoot/day1/IMG_3.jpg"}},
      {"the folder renamed twice", batch,
       [](const fs::path& root) {
         fs::rename(root / "tmp", root / "a");
         fs::rename(root / "a", root / "b");
       },
       {"b/IMG_1.jpg", "b/IMG_2.jpg", "b/day1/IMG_3.jpg"}},
      {"the folder moved into a subfolder", batch,
       [](const fs::path& root) {
         fs::create_directory(root / "incoming");
         fs::rename(root / "tmp", root / "incoming" / "shoot");
       },
       {"incoming/shoot/IMG_1.jpg", "incoming/shoot/IMG_2.jpg", "incoming/shoot/day1/IMG_3.jpg"}},
      {"the folder renamed and its name used again at once", batch,
       [](const fs::path& root) {
         fs::rename(root / "tmp", root / "shoot2");
         fs::create_directory(root / "tmp");
       },
       {"shoot2/IMG_1.jpg", "shoot2/IMG_2.jpg", "shoot2/day1/IMG_3.jpg", "tmp/NEXT.jpg"},
       [](const fs::path& root) { write(root / "tmp" / "NEXT.jpg", "next batch"); }},
      {"a photo moved out of a staging folder", {".importing/IMG_4.jpg"},
       [](const fs::path& root) { fs::rename(root / ".importing" / "IMG_4.jpg", root / "IMG_4.jpg"); },
       {"IMG_4.jpg"}},
      {"a photo renamed away from a photo's name and back", {"IMG_5.jpg"},
       [](const fs::path& root) {
         fs::rename(root / "IMG_5.jpg", root / "IMG_5.jpg.bak");
         fs::rename(root / "IMG_5.jpg.bak", root / "IMG_5.jpg");
       },
       {"IMG_5.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const fs::path root = f.dir.path();
    fs::create_directories(root / "tmp" / "day1");
    fs::create_directories(root / ".importing");
    UploaderEnv env = f.events.env();
    env.settle = UploaderEnv{}.settle;
    ASSERT_TRUE(start_uploader(f.state, f.config(), env));
    std::set<std::string> made;
    for (const std::string& photo : c.made) {
      write(root / photo, photo);
      made.insert((root / photo).string());
    }
    ASSERT_TRUE(eventually([&] { return f.queued() == made; }, 120s));
    c.move(root);
    const size_t before_move = f.events.all().size();
    if (c.after) c.after(root);
    ASSERT_TRUE(f.events.wait_finished(c.sent.size()));
    ASSERT_NO_FATAL_FAILURE(f.mark("mark.jpg"));

    const auto events = f.events.all();
    std::map<std::string, int> starts;  // by file name: a photo sent twice starts twice
    for (size_t i = 0; i < events.size(); ++i) {
      const auto& e = events[i];
      EXPECT_NE(e["status"], "error") << e.dump();
      if (e["status"] != "start" || e["name"] == "mark.jpg") continue;
      const fs::path id = e["id"].get<std::string>();
      if (i >= before_move) {
        EXPECT_TRUE(std::find(c.sent.begin(), c.sent.end(), id.lexically_relative(root).string()) != c.sent.end())
            << "sent from " << id;
      }
      ++starts[e["name"]];
    }
    std::map<std::string, int> once;
    for (const std::string& photo : c.sent) once[fs::path(photo).filename()] = 1;
    EXPECT_EQ(starts, once);
    for (const std::string& photo : c.sent) {
      const auto file = f.service.file("uploads/g1/" + fs::path(photo).filename().string());
      ASSERT_TRUE(file) << photo;
      EXPECT_NE(file->bytes, "") << photo;
    }
    stop_uploader(f.state);
  }
}

// A photo sent before it moves, itself or with its folder, is the same
// photo at its new path: it is not sent again. Where the watch is told no
// rename (it left the tree and came back under another name, by itself or
// in a folder the watch reads as new), it is known by its file.
TEST(Uploader, APhotoSentBeforeItMovesIsNotSentAgain) {
  struct Case {
    const char* name;
    std::string made;
    std::function<void(const fs::path& root, const fs::path& outside)> move;
    std::string now_at;  // where the watch knows it once it has moved
  };
  const Case cases[] = {
      {"its folder renamed", "tmp/IMG_1.jpg",
       [](const fs::path& root, const fs::path&) { fs::rename(root / "tmp", root / "shoot"); }, "shoot/IMG_1.jpg"},
      {"moved out of a staging folder", ".importing/IMG_2.jpg",
       [](const fs::path& root, const fs::path&) {
         fs::rename(root / ".importing" / "IMG_2.jpg", root / "IMG_2.jpg");
       },
       "IMG_2.jpg"},
      {"moved out of the tree and back under another name", "tmp/IMG_3.jpg",
       [](const fs::path& root, const fs::path& outside) {
         fs::rename(root / "tmp" / "IMG_3.jpg", outside / "IMG_3.jpg");
         fs::rename(outside / "IMG_3.jpg", root / "IMG_3_edit.jpg");
       },
       "IMG_3_edit.jpg"},
      {"moved out of the tree and back in a folder of its own", "tmp/IMG_4.jpg",
       [](const fs::path& root, const fs::path& outside) {
         fs::rename(root / "tmp" / "IMG_4.jpg", outside / "IMG_4.jpg");
         fs::create_directory(outside / "day1");
         fs::rename(outside / "IMG_4.jpg", outside / "day1" / "IMG_4.jpg");
         fs::rename(outside / "day1", root / "day1");
       },
       "day1/IMG_4.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    TempDir outside;
    const fs::path root = f.dir.path();
    fs::create_directories(root / "tmp");
    fs::create_directories(root / ".importing");
    ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
    write(root / c.made, "photo");
    ASSERT_TRUE(f.events.wait_finished(1));
    c.move(root, outside.path());
    ASSERT_NO_FATAL_FAILURE(f.mark("mark.jpg"));
    // The sent photo at its new path, and nothing waiting to be sent from there.
    EXPECT_EQ(f.queued(), (std::set<std::string>{(root / c.now_at).string(), (root / "mark.jpg").string()}));
    EXPECT_EQ(f.events.statuses(fs::path(c.made).filename()), (std::vector<std::string>{"start", "done"}));
    EXPECT_EQ(f.service.files().size(), 2u);
    stop_uploader(f.state);
  }
}

// What a run sent, checked against what was written: every photo's bytes
// arrived once, whole, and no row failed.
void expect_each_sent_once(Fixture& f, const std::vector<std::string>& written) {
  for (const auto& e : f.events.all()) {
    if (e["name"].get<std::string>().starts_with("Cannot watch")) continue;
    EXPECT_NE(e["status"], "error") << e.dump();
  }
  std::multiset<std::string> sent;
  for (const auto& file : f.service.completed_uploads()) {
    if (file.bytes != "mark") sent.insert(file.bytes);
  }
  EXPECT_EQ(sent, std::multiset<std::string>(written.begin(), written.end()));
}

// Photos whose writers keep them open: they wait until their writers close
// them, so a test can move them about before they are sent.
struct OpenWriters {
  std::vector<std::unique_ptr<std::ofstream>> files;

  void open(const fs::path& path, const std::string& bytes) {
    files.push_back(std::make_unique<std::ofstream>(path, std::ios::binary));
    *files.back() << bytes << std::flush;
  }
  // Writes `rest[i]` to the i-th file, then closes them all.
  void close(const std::vector<std::string>& rest = {}) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (i < rest.size()) *files[i] << rest[i];
      files[i]->close();
    }
  }
};

// Keeps the watcher's thread from reading on, as a burst of events, a
// reading of a big tree or a loaded machine does, until it goes: a folder the
// watch may not read is moved into the tree, and the row that tells it waits.
// The uploader must have been started by `start`, whose watcher's thread
// then keeps to file permissions.
class HeldWatch {
 public:
  static ::testing::AssertionResult start(Fixture& f, const UploaderEnv& env) {
    const quorvane_test::PermissionsBind bind;
    if (!start_uploader(f.state, f.config(), env)) return ::testing::AssertionFailure() << "the watch did not start";
    return ::testing::AssertionSuccess();
  }

  explicit HeldWatch(Fixture& f) {
    f.events.hold_at_cannot_watch(m_gate);
    fs::create_directory(m_outside / "locked");
    m_locked.emplace(m_outside / "locked");
    m_locked->path = f.dir.path() / ".locked";
    fs::rename(m_outside / "locked", m_locked->path);
    m_holding = eventually([&] { return f.events.held(); }, 120s);
  }
  ~HeldWatch() { release(); }
  void release() { m_gate->open(); }
  HeldWatch(const HeldWatch&) = delete;
  HeldWatch& operator=(const HeldWatch&) = delete;

  bool holding() const { return m_holding; }

 private:
  TempDir m_outside;
  std::optional<quorvane_test::LockedFolder> m_locked;
  std::shared_ptr<quorvane_test::Gate> m_gate = std::make_shared<quorvane_test::Gate>();
  bool m_holding = false;
};

// On a slow uplink most of a card waits its turn behind the three uploads
// under way, often for minutes, and the photographer names the day's folder
// meanwhile, or moves it aside and lands the next card under the same name.
// A photo waiting its turn follows its folder: it is sent once, from where
// it ended up, and never another card's photo in its place.
TEST(Uploader, APhotoWaitingItsTurnFollowsARenameOfItsFolder) {
  struct Case {
    const char* name;
    bool next_card;  // `mv tmp card1; mkdir tmp`, and a card of the same names lands in tmp
  };
  for (const Case c : {Case{"the folder renamed", false}, Case{"its name used again at once", true}}) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const fs::path root = f.dir.path();
    f.service.set_fault(Endpoint::create, Fault::stalled(300ms));
    fs::create_directories(root / "tmp");
    ASSERT_TRUE(HeldWatch::start(f, f.events.env()));
    constexpr int kPhotos = 12;
    std::vector<std::string> written;
    for (int i = 0; i < kPhotos; ++i) {
      written.push_back("card 1, photo " + std::to_string(i));
      write(root / "tmp" / ("IMG_" + std::to_string(i) + ".jpg"), written.back());
    }
    // The first uploads are under way; the rest wait their turn.
    ASSERT_TRUE(eventually([&] { return f.service.requests_to("/api/ingest/uploads/create").size() >= 3; }, 120s));
    const fs::path moved_to = root / (c.next_card ? "card1" : "shoot");
    size_t before_move = 0;
    OpenWriters next_card;
    std::vector<std::string> rest;
    {
      // Uploads take their turns while the watch has yet to read the move:
      // the files at the paths they have are gone, or another card's.
      HeldWatch held(f);
      ASSERT_TRUE(held.holding());
      before_move = f.events.all().size();
      fs::rename(root / "tmp", moved_to);
      if (c.next_card) {
        // Still being copied while the uploads take their turns.
        fs::create_directory(root / "tmp");
        for (int i = 0; i < kPhotos; ++i) {
          written.push_back("card 2, photo " + std::to_string(i) + ", whole");
          next_card.open(root / "tmp" / ("IMG_" + std::to_string(i) + ".jpg"), written.back().substr(0, 8));
          rest.push_back(written.back().substr(8));
        }
      }
      // Only gives the uploads queued before the move the time to take their
      // turn; a slow machine can make this miss a fault, never fail a sound
      // uploader.
      std::this_thread::sleep_for(1500ms);
    }
    next_card.close(rest);
    ASSERT_TRUE(eventually([&] { return f.service.completed_uploads().size() >= written.size(); }, 120s));
    ASSERT_NO_FATAL_FAILURE(f.mark("mark.jpg"));
    expect_each_sent_once(f, written);
    // Card 1's photos from where they went, once the move was made; card 2's
    // from the name it took over.
    const auto events = f.events.all();
    std::map<fs::path, int> starts;  // by folder
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i]["status"] != "start" || events[i]["name"] == "mark.jpg") continue;
      const fs::path folder = fs::path(events[i]["id"].get<std::string>()).parent_path();
      ++starts[i < before_move ? fs::path("before the move") : folder];
    }
    const int before = starts["before the move"];
    EXPECT_EQ(starts[moved_to], kPhotos - before);
    EXPECT_EQ(starts[root / "tmp"], c.next_card ? kPhotos : 0);
    stop_uploader(f.state);
  }
}

// An environment in which only a writer's close tells that a photo is complete.
UploaderEnv until_closed(Events& events) {
  UploaderEnv env = events.env();
  env.quiet = 1h;
  return env;
}

// A photo not found at its path (its folder renamed by a rename the watch
// is slow to read: a burst of events, a loaded machine) is sent for its
// error only once the watch has read what was waiting, however late that
// is: it is sent from its new path, with no failed row.
TEST(Uploader, APhotoFoundMissingWaitsForTheWatchToCatchUp) {
  Fixture f;
  const fs::path root = f.dir.path();
  fs::create_directories(root / "tmp");
  ASSERT_TRUE(HeldWatch::start(f, until_closed(f.events)));
  OpenWriters writers;
  std::vector<std::string> written;
  std::set<std::string> made;
  for (int i = 0; i < 5; ++i) {
    const fs::path path = root / "tmp" / ("IMG_" + std::to_string(i) + ".jpg");
    written.push_back("photo " + std::to_string(i));
    writers.open(path, written.back());
    made.insert(path.string());
  }
  ASSERT_TRUE(eventually([&] { return f.queued() == made; }, 120s));
  {
    HeldWatch held(f);
    ASSERT_TRUE(held.holding());
    fs::rename(root / "tmp", root / "shoot");
    // Only gives looks that would not wait for the watch the time to show
    // it; a slow machine can make this miss such a fault, never fail a sound
    // uploader.
    std::this_thread::sleep_for(1500ms);
  }
  writers.close();
  ASSERT_TRUE(eventually([&] { return f.service.completed_uploads().size() >= written.size(); }, 120s));
  ASSERT_NO_FATAL_FAILURE(f.mark("mark.jpg"));
  expect_each_sent_once(f, written);
  for (const auto& e : f.events.all()) {
    if (e["status"] == "start" && e["name"] != "mark.jpg") {
      EXPECT_EQ(fs::path(e["id"].get<std::string>()).parent_path(), root / "shoot") << e.dump();
    }
  }
  stop_uploader(f.state);
}

// A photo that left the tree before its upload is told once, by its failed
// row; moved back in, it is sent. Told once, it follows no more renames of
// the folder it was in: the row is not told again.
TEST(Uploader, APhotoToldMissingIsToldOnceAndSentWhenItComesBack) {
  Fixture f;
  TempDir outside;
  const fs::path root = f.dir.path();
  fs::create_directories(root / "tmp");
  ASSERT_TRUE(start_uploader(f.state, f.config(), until_closed(f.events)));
  OpenWriters writers;
  writers.open(root / "tmp" / "back.jpg", "back");
  writers.open(root / "tmp" / "gone.jpg", "gone");
  const std::set<std::string> made = {(root / "tmp" / "back.jpg").string(), (root / "tmp" / "gone.jpg").string()};
  ASSERT_TRUE(eventually([&] { return f.queued() == made; }, 120s));
  fs::rename(root / "tmp" / "back.jpg", outside / "back.jpg");
  fs::rename(root / "tmp" / "gone.jpg", outside / "gone.jpg");
  writers.close();
  ASSERT_TRUE(f.events.wait_finished(2));
  EXPECT_EQ(f.events.finished()["back.jpg"], "error: No such file or directory");
  EXPECT_EQ(f.events.finished()["gone.jpg"], "error: No such file or directory");

  fs::rename(outside / "back.jpg", root / "tmp" / "back.jpg");
  ASSERT_TRUE(eventually([&] { return f.events.finished()["back.jpg"] == "done"; }, 120s));
  fs::rename(root / "tmp" / "back.jpg", root / "back.jpg");
  fs::rename(root / "tmp", root / "a");
  fs::rename(root / "a", root / "b");
  ASSERT_NO_FATAL_FAILURE(f.mark("mark.jpg"));
  EXPECT_EQ(f.events.statuses("back.jpg"), (std::vector<std::string>{"start", "error", "start", "done"}));
  EXPECT_EQ(f.events.statuses("gone.jpg"), (std::vector<std::string>{"start", "error"}));
  EXPECT_EQ(f.service.file("uploads/g1/back.jpg")->bytes, "back");
  stop_uploader(f.state);
}

// When the system loses events (a burst fills its queue), the tree is read
// anew and every file changed since the start is reported again: a photo
// sent before it was moved meanwhile is known by its file, and not sent
// again from its new path.
TEST(Uploader, APhotoMovedWhileEventsWereLostIsNotSentAgain) {
  Fixture f;
  const fs::path root = f.dir.path();
  fs::create_directories(root / ".staging");
  fs::create_directories(root / "shoot");
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  std::vector<std::string> written;
  for (int i = 0; i < 5; ++i) {
    written.push_back("photo " + std::to_string(i));
    write(root / ".staging" / ("IMG_" + std::to_string(i) + ".jpg"), written.back());
  }
  ASSERT_TRUE(f.events.wait_finished(written.size()));

  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  long queue_limit = 0;
  ASSERT_TRUE(limit_file >> queue_limit) << "no inotify queue limit to read";
  {
    // The handler waits on this lock at the first photo, while the burst
    // fills the system's queue.
    std::lock_guard hold(f.state.seen->mutex);
    write(root / "hold.jpg", "hold");
    for (long i = 0; i < queue_limit + 1000; ++i) write(root / ("burst-" + std::to_string(i) + ".part"), "");
    for (int i = 0; i < 5; ++i) {
      fs::rename(root / ".staging" / ("IMG_" + std::to_string(i) + ".jpg"),
                 root / "shoot" / ("IMG_" + std::to_string(i) + ".jpg"));
    }
  }
  ASSERT_NO_FATAL_FAILURE(f.mark("mark.jpg"));
  written.push_back("hold");
  expect_each_sent_once(f, written);
  stop_uploader(f.state);
}

// A photo is sent once its writer has closed it and left it alone for the
// settling wait, however long a writer that keeps its file open would be
// waited for; a writer that opens it again within that wait is waited for.
TEST(Uploader, SendsAClosedPhotoOnceItHasBeenLeftAloneForTheSettlingWait) {
  struct Case {
    const char* name;
    std::chrono::milliseconds reopen_after;  // 0: closed once
  };
  for (const Case c : {Case{"closed once", 0ms}, Case{"opened again within the wait", 400ms}}) {
    SCOPED_TRACE(c.name);
    Fixture f;
    UploaderEnv env = f.events.env();
    env.settle = UploaderEnv{}.settle;
    env.recheck = 50ms;
    env.quiet = 1h;  // never reached here: only the close tells that the photo is complete
    ASSERT_TRUE(start_uploader(f.state, f.config(), env));
    SlowWriter writer;
    // Written for longer than the settling wait, so that looks come while it
    // is open, and one between the two closes.
    writer.write(f.dir.path() / "photo.jpg", 20, 1000, 100ms);
    if (c.reopen_after > 0ms) {
      std::this_thread::sleep_for(c.reopen_after);
      writer.append(f.dir.path() / "photo.jpg", 4, 1000);
    }
    ASSERT_NO_FATAL_FAILURE(expect_sent_whole(f, writer, "photo.jpg", env.settle));
    stop_uploader(f.state);
  }
}

// A rename that puts one photo in the place of another still to be sent
// overwrites it: the photo gone is not sent, nor told, and the one in its
// place is sent once, from there.
TEST(Uploader, APhotoOverwrittenByARenameIsGoneWithoutARow) {
  Fixture f;
  const fs::path root = f.dir.path();
  ASSERT_TRUE(start_uploader(f.state, f.config(), until_closed(f.events)));
  OpenWriters writers;
  writers.open(root / "IMG_1.jpg", "first");
  writers.open(root / "IMG_2.jpg", "second");
  const std::set<std::string> made = {(root / "IMG_1.jpg").string(), (root / "IMG_2.jpg").string()};
  ASSERT_TRUE(eventually([&] { return f.queued() == made; }, 120s));
  fs::rename(root / "IMG_1.jpg", root / "IMG_2.jpg");
  writers.close();
  ASSERT_TRUE(f.events.wait_finished(1));
  ASSERT_NO_FATAL_FAILURE(f.mark("mark.jpg"));
  expect_each_sent_once(f, {"first"});
  EXPECT_EQ(f.events.statuses("IMG_2.jpg"), (std::vector<std::string>{"start", "done"}));
  EXPECT_TRUE(f.events.statuses("IMG_1.jpg").empty());
  stop_uploader(f.state);
}

// Keeps the service's answers to some calls back until the test releases
// them, as a slow uplink does, and counts the calls held.
class HeldCalls {
 public:
  HeldCalls(FakeService& service, Endpoint endpoint, std::function<bool(const RecordedRequest&)> which) {
    Fault fault = Fault::held([state = m_state] {
      ++state->arrived;
      state->gate.wait();
    });
    fault.when = std::move(which);
    service.set_fault(endpoint, std::move(fault));
  }
  ~HeldCalls() { release(); }
  HeldCalls(const HeldCalls&) = delete;
  HeldCalls& operator=(const HeldCalls&) = delete;

  bool wait_held(int count) const { return eventually([&] { return m_state->arrived >= count; }, 120s); }
  void release() { m_state->gate.open(); }

 private:
  struct State {
    quorvane_test::Gate gate;
    std::atomic<int> arrived{0};
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Uploads under way that do not end until released, as many as run at once:
// the photos that land meanwhile wait their turn.
class Blockers {
 public:
  explicit Blockers(Fixture& f)
      : m_root(f.dir.path()),
        m_creates(f.service, Endpoint::create, [](const RecordedRequest& r) { return r.upload_name.starts_with("BLOCK_"); }) {}

  /// Lands their photos in the watched folder and waits until their uploads are under way.
  bool land() {
    for (size_t i = 0; i < kParallelUploads; ++i) write(m_root / ("BLOCK_" + std::to_string(i) + ".jpg"), "block");
    return m_creates.wait_held(static_cast<int>(kParallelUploads));
  }
  void release() { m_creates.release(); }

 private:
  fs::path m_root;
  HeldCalls m_creates;
};

// Counts the reads of one folder (not of the files in it) from its start.
class FolderReads {
 public:
  explicit FolderReads(const fs::path& folder) : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    m_watching = m_fd >= 0 && ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN) >= 0;
  }
  ~FolderReads() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FolderReads(const FolderReads&) = delete;
  FolderReads& operator=(const FolderReads&) = delete;

  bool watching() const { return m_watching; }
  int count() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len == 0) ++m_count;  // the folder itself: a file opened in it has a name
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return m_count;
  }

 private:
  int m_fd;
  bool m_watching = false;
  int m_count = 0;
};

// A photo whose file the watching account may list but not open (a camera's
// FTP daemon or a file share writing under another account, mode 0600) is
// told by its failed row at once, once, in the file system's words; its
// neighbour is sent. Its file is where the watch has it, so the watch is not
// asked to catch up and read the folder anew, then or later.
TEST(Uploader, APhotoThisAccountMayNotReadIsToldOnceAndTheWatchRests) {
  // Root opens any file; a process of its own whose every thread has given
  // that up is bound by file permissions as any account is.
  quorvane_test::expect_in_own_process([]() -> std::string {
    const quorvane_test::PermissionsBind bind;
    Fixture f;
    const fs::path root = f.dir.path();
    if (!start_uploader(f.state, f.config(), f.events.env())) return "the watch did not start";
    // Sent once the watch has read the tree it starts with.
    write(root / "first.jpg", "first");
    if (!f.events.wait_finished(1)) return "first.jpg was not sent";
    FolderReads reads(root);
    if (!reads.watching()) return "cannot count the folder's reads";

    {
      const int fd = ::open((root / "locked.jpg").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
      if (fd < 0 || ::write(fd, "locked", 6) != 6) return "could not write the photo";
      ::close(fd);
    }
    write(root / "open.jpg", "open");
    const bool finished = f.events.wait_finished(3);
    const size_t rows = f.events.all().size();
    // Only gives a watch that goes round again the time to show it; a slow
    // machine can make this miss one, never fail a watch at rest.
    std::this_thread::sleep_for(1500ms);

    std::string problems;
    const auto expect = [&](bool holds, const std::string& what) {
      if (!holds) problems += what + "\n";
    };
    auto results = f.events.finished();
    expect(finished, "not every photo has its row");
    expect(f.events.statuses("locked.jpg") == std::vector<std::string>{"start", "error"},
           "locked.jpg: not one start and one error");
    expect(results["locked.jpg"] == "error: Permission denied", "locked.jpg: " + results["locked.jpg"]);
    expect(results["open.jpg"] == "done", "open.jpg: " + results["open.jpg"]);
    expect(f.service.files().size() == 2, "stored " + std::to_string(f.service.files().size()) + " files, not 2");
    expect(f.events.all().size() == rows, "rows came after the photo's error");
    const int folder_reads = reads.count();
    expect(folder_reads == 0, "the folder was read " + std::to_string(folder_reads) + " times");
    stop_uploader(f.state);
    return problems;
  });
}

// Files written in place while the watch sends: the bytes written first, then
// the rest once `finish` is called. `truncate`: truncated first, as a copy
// over the file does; otherwise written over the old bytes, the size the same.
class WriteAgain {
 public:
  WriteAgain(const fs::path& path, std::string bytes, bool truncate)
      : m_path(path), m_bytes(std::move(bytes)),
        m_out(path, truncate ? std::ios::binary | std::ios::out | std::ios::trunc
                             : std::ios::binary | std::ios::in | std::ios::out) {
    m_out << m_bytes.substr(0, m_bytes.size() / 2) << std::flush;
  }
  void finish() {
    m_out << m_bytes.substr(m_bytes.size() / 2);
    m_out.close();
  }
  const std::string& bytes() const { return m_bytes; }

 private:
  fs::path m_path;
  std::string m_bytes;
  std::fstream m_out;
};

std::string random_photo(unsigned seed, size_t size) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// A photo written again in place while it waits its turn behind a slow
// uplink (an export saved over the same names, a card copied again) is sent
// as last written once it is complete again, never as whatever part of it
// was there when its turn came. One written again while it is being sent,
// its size the same so that only its time tells, is not completed, and its
// row says why. Nothing cut or mixed is ever "done".
TEST(Uploader, APhotoWrittenAgainIsSentAsLastWrittenNeverCut) {
  Fixture f;
  const fs::path root = f.dir.path();
  Blockers blockers(f);
  HeldCalls sending(f.service, Endpoint::part, [](const RecordedRequest& r) { return r.upload_name == "SENDING.jpg"; });
  ASSERT_TRUE(start_uploader(f.state, f.config(), until_closed(f.events)));
  ASSERT_TRUE(blockers.land());

  constexpr size_t kSize = 200'000;
  std::map<std::string, std::string> last;  // by name: the bytes last written
  std::vector<std::string> waiting;
  for (int i = 0; i < 6; ++i) {
    waiting.push_back("IMG_" + std::to_string(i) + ".jpg");
    last[waiting.back()] = random_photo(i, kSize);
    write(root / waiting.back(), last[waiting.back()]);
  }
  last["SENDING.jpg"] = random_photo(100, kSize);
  write(root / "SENDING.jpg", last["SENDING.jpg"]);
  // Only gives the photos the time to be found complete and take their place
  // in the queue; a slow machine can make this miss a fault, never fail a
  // sound uploader.
  std::this_thread::sleep_for(1s);

  // Half written again when their turn comes: three truncated first, three
  // written over.
  std::vector<std::unique_ptr<WriteAgain>> writers;
  for (size_t i = 0; i < waiting.size(); ++i) {
    writers.push_back(std::make_unique<WriteAgain>(root / waiting[i], random_photo(200 + i, kSize), i < 3));
    last[waiting[i]] = writers.back()->bytes();
  }
  blockers.release();

  // Its first part read and in flight: written over with bytes of its size.
  ASSERT_TRUE(sending.wait_held(1));
  last["SENDING.jpg"] = random_photo(101, kSize);
  WriteAgain(root / "SENDING.jpg", last["SENDING.jpg"], false).finish();
  sending.release();
  ASSERT_TRUE(eventually([&] { return f.events.finished().contains("SENDING.jpg"); }, 120s));
  // An uploader that sent the photos behind it as they were has done so by now.
  ASSERT_TRUE(eventually(
      [&] {
        const auto events = f.events.all();
        return std::count_if(events.begin(), events.end(), [](const auto& e) { return e["status"] == "start"; }) ==
               static_cast<std::ptrdiff_t>(f.events.finished().size());
      },
      120s));
  for (auto& writer : writers) writer->finish();
  ASSERT_TRUE(f.events.wait_finished(kParallelUploads + waiting.size() + 1));
  ASSERT_NO_FATAL_FAILURE(f.mark("mark.jpg"));

  std::map<std::string, std::vector<std::string>> stored;  // by name
  for (const auto& upload : f.service.completed_uploads()) stored[upload.name].push_back(upload.bytes);
  for (const auto& [name, bytes] : last) {
    SCOPED_TRACE(name);
    EXPECT_EQ(f.events.statuses(name).size(), 2u);
    const std::string result = f.events.finished()[name];
    if (stored[name].empty()) {
      EXPECT_TRUE(result.starts_with("error: ")) << result;
      continue;
    }
    ASSERT_EQ(stored[name].size(), 1u);
    EXPECT_TRUE(stored[name][0] == bytes) << "stored " << stored[name][0].size() << " bytes, not as last written";
    EXPECT_EQ(result, "done");
  }
  for (const std::string& name : waiting) EXPECT_EQ(f.events.finished()[name], "done") << name;
  EXPECT_EQ(f.events.finished()["SENDING.jpg"], "error: the file changed while it was being sent");
  stop_uploader(f.state);
}

// A photo told missing comes back as new when the watch finds it again
// without a rename it was told: written again at its path, or in a folder
// moved into the tree (at its path or another), which the watch reads.
TEST(Uploader, APhotoToldMissingIsSentWhenACreationOrAListingBringsItBack) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& root, const fs::path& outside)> bring_back;
    std::string path;   // where it is sent from, relative to the root
    std::string bytes;  // what is sent
  };
  const Case cases[] = {
      {"written again at its path",
       [](const fs::path& root, const fs::path&) { write(root / "tmp" / "back.jpg", "again"); }, "tmp/back.jpg",
       "again"},
      {"its folder moved back in",
       [](const fs::path& root, const fs::path& outside) {
         fs::remove(root / "tmp");
         fs::create_directory(outside / "tmp");
         fs::rename(outside / "back.jpg", outside / "tmp" / "back.jpg");
         fs::rename(outside / "tmp", root / "tmp");
       },
       "tmp/back.jpg", "back"},
      {"in a folder moved in elsewhere",
       [](const fs::path& root, const fs::path& outside) {
         fs::create_directory(outside / "day2");
         fs::rename(outside / "back.jpg", outside / "day2" / "back.jpg");
         fs::rename(outside / "day2", root / "day2");
       },
       "day2/back.jpg", "back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    TempDir outside;
    const fs::path root = f.dir.path();
    fs::create_directories(root / "tmp");
    Blockers blockers(f);
    ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
    ASSERT_TRUE(blockers.land());
    write(root / "tmp" / "back.jpg", "back");
    ASSERT_TRUE(eventually([&] { return f.queued().contains((root / "tmp" / "back.jpg").string()); }, 120s));
    fs::rename(root / "tmp" / "back.jpg", outside.path() / "back.jpg");
    blockers.release();
    ASSERT_TRUE(eventually([&] { return f.events.finished().contains("back.jpg"); }, 120s));
    EXPECT_EQ(f.events.finished()["back.jpg"], "error: No such file or directory");

    c.bring_back(root, outside.path());
    ASSERT_TRUE(eventually([&] { return f.events.finished()["back.jpg"] == "done"; }, 120s));
    ASSERT_NO_FATAL_FAILURE(f.mark("mark.jpg"));
    EXPECT_EQ(f.events.statuses("back.jpg"), (std::vector<std::string>{"start", "error", "start", "done"}));
    std::vector<std::string> starts;
    for (const auto& e : f.events.all()) {
      if (e["name"] == "back.jpg" && e["status"] == "start") starts.push_back(e["id"]);
    }
    EXPECT_EQ(starts.back(), (root / c.path).string());
    EXPECT_EQ(f.service.file("uploads/g1/back.jpg")->bytes, c.bytes);
    stop_uploader(f.state);
  }
}

// A file renamed onto the path of a photo that waits its turn (written under
// a temporary name and moved into place, as many tools save) takes its
// place: it is what is sent, once, from there, with no failed row.
TEST(Uploader, AFileRenamedOntoAPhotoWaitingItsTurnTakesItsPlace) {
  Fixture f;
  const fs::path root = f.dir.path();
  Blockers blockers(f);
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  ASSERT_TRUE(blockers.land());
  write(root / "same.jpg", "first");
  ASSERT_TRUE(eventually([&] { return f.queued().contains((root / "same.jpg").string()); }, 120s));
  write(root / "same.tmp", "second");
  fs::rename(root / "same.tmp", root / "same.jpg");
  blockers.release();
  ASSERT_TRUE(eventually([&] { return f.events.finished().contains("same.jpg"); }, 120s));
  ASSERT_NO_FATAL_FAILURE(f.mark("mark.jpg"));
  EXPECT_EQ(f.events.statuses("same.jpg"), (std::vector<std::string>{"start", "done"}));
  std::vector<std::string> sent;
  for (const auto& upload : f.service.completed_uploads()) {
    if (upload.name == "same.jpg") sent.push_back(upload.bytes);
  }
  EXPECT_EQ(sent, std::vector<std::string>{"second"});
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
  TempDir other;
  ASSERT_TRUE(start_uploader(f.state, f.config(), f.events.env()));
  for (const std::string& folder : {std::string(), (f.dir.path() / "missing").string()}) {
    Config bad = f.config();
    bad.folder = folder;
    auto started = start_uploader(f.state, bad, f.events.env());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "Folder not found.");
  }
  {
    // There, but not to be watched: the watch fails after the folder check.
    const quorvane_test::LockedFolder locked(other.path());
    const quorvane_test::PermissionsBind bind;
    Config unwatchable = f.config();
    unwatchable.folder = other.path().string();
    auto started = start_uploader(f.state, unwatchable, f.events.env());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "couldn't watch " + other.path().string() + ": Permission denied");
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
    std::lock_guard hold(f.state.seen->mutex);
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
