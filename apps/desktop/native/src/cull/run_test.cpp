/*
 * Checks the JSON form of single results, then whole passes over real folders of fixture photos.
 * The pass tests open a folder through cull_open_folder first, since cull_run works on whatever
 * session CullState holds. One of them swaps the session from inside the progress callback, which
 * ties the test to the pass not holding the state lock while it reports.
 */
#include "cull/run.h"

#include <filesystem>
#include <fstream>
#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "cull/session.h"
#include "support/fixtures.h"

namespace quorvane_lib::cull {
namespace {

namespace fs = std::filesystem;
namespace batch = quorvane_cull_engine::batch;

TEST(CullResultDto, FlagsAndGroups) {
  struct Case {
    const char* name;
    batch::CullResult result;
    std::string want;
  };
  batch::CullResult soft;
  soft.flag = batch::Flag::Soft;
  soft.sharpness = 12.5;
  batch::CullResult both;
  both.flag = batch::Flag::Duplicate;
  both.duplicate_group = 2;
  both.burst_group = 5;
  both.sharpness = 40;
  batch::CullResult burst;
  burst.burst_group = 5;
  batch::CullResult odd;
  // A value that matches no case in the switch takes its default branch, so the flag comes out as
  // null.
  odd.flag = static_cast<batch::Flag>(7);
  const Case cases[] = {
      {"soft", soft, R"({"id":"4","flag":"soft","group":null,"quality":12.5})"},
      {"duplicate group wins over burst", both, R"({"id":"4","flag":"duplicate","group":2,"quality":40.0})"},
      {"burst alone", burst, R"({"id":"4","flag":null,"group":5,"quality":0.0})"},
      {"unknown flag code", odd, R"({"id":"4","flag":null,"group":null,"quality":0.0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cull_result_dto(c.result, 4).dump(), c.want);
  }
}

TEST(CullRun, ReportsProgressAndAnswersEveryPhotoInOrder) {
  CullState state;
  std::vector<std::string> events;
  // Progress arrives from the pass's worker threads, so the vector needs a lock of its own.
  std::mutex mutex;
  const auto emit = [&](nlohmann::ordered_json e) {
    std::lock_guard lock(mutex);
    events.push_back(e.dump());
  };
  // Without a session the call returns before the pass starts, which is why no event may have been
  // recorded.
  auto none = cull_run(emit, state);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no folder open");
  EXPECT_TRUE(events.empty());

  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path shoot = fs::temp_directory_path() / ("quorvane-run-" + std::to_string(::getpid()));
  fs::create_directories(shoot);
  const fs::path jpeg = fs::path(QUORVANE_SHARED_DIR) / "fixtures/jpeg";
  fs::copy_file(jpeg / "sharpness/blurred.jpg", shoot / "a-blurred.jpg", fs::copy_options::overwrite_existing);
  fs::copy_file(jpeg / "burst/burst-1.jpg", shoot / "b-sharp.jpg", fs::copy_options::overwrite_existing);
  fs::copy_file(jpeg / "exposure/overexposed.jpg", shoot / "c-over.jpg", fs::copy_options::overwrite_existing);
  // The scan still lists this file, so the pass has to answer for it as the fourth photo. The
  // prefixes a to d fix the order that the indexes below rely on.
  std::ofstream(shoot / "d-broken.jpg") << "not a jpeg";
  ASSERT_TRUE(cull_open_folder(shoot.string(), state));

  auto results = cull_run(emit, state);
  ASSERT_TRUE(results) << results.error().message;
  ASSERT_EQ(results->size(), 4u);
  EXPECT_EQ((*results)[0]["flag"], "soft");
  EXPECT_EQ((*results)[1]["flag"], nullptr);
  EXPECT_EQ((*results)[2]["flag"], "exposure");
  // An undecodable photo is measured as black: soft, with quality 0.
  EXPECT_EQ((*results)[3].dump(), R"({"id":"3","flag":"soft","group":null,"quality":0.0})");
  ASSERT_EQ(events.size(), 6u);  // n + 2
  EXPECT_EQ(events.front(), "[0,4]");
  EXPECT_EQ(events.back(), "[4,4]");
  fs::remove_all(shoot);
}

TEST(CullRun, AnswersFolderChangedWhenAnotherFolderOpensMidPass) {
  CullState state;
  quorvane_test::TempDir first;
  quorvane_test::TempDir second;
  for (const char* name : {"burst-1.jpg", "burst-2.jpg", "burst-3.jpg", "burst-4.jpg"}) {
    fs::copy_file(quorvane_test::shared_fixture(std::string("jpeg/burst/") + name), first.path() / name);
  }
  fs::copy_file(quorvane_test::shared_fixture("jpeg/burst/burst-5.jpg"), second.path() / "burst-5.jpg");
  ASSERT_TRUE(cull_open_folder(first.path().string(), state));

  // The first photo done opens the other folder before the pass goes on: on a
  // thread of its own, as the page's command would run.
  std::atomic<bool> opened{false};
  const auto emit = [&](nlohmann::ordered_json e) {
    // The exchange lets a single callback open the second folder, even if several report at once.
    if (e[0] == 1 && !opened.exchange(true)) {
      // Joining here means the new session is in place before the callback returns, so a later
      // still_current check finds another photo list. The open locks state.mutex on its own thread
      // and would hang if the pass held that lock here.
      std::thread([&] { ASSERT_TRUE(cull_open_folder(second.path().string(), state)); }).join();
    }
  };
  auto results = cull_run(emit, state);
  // Shows that the switch really took place, so the failure below has the intended cause.
  EXPECT_TRUE(opened);
  ASSERT_FALSE(results);
  EXPECT_EQ(results.error().message, "folder changed");

  // The new folder's own pass is unaffected.
  auto again = cull_run([](nlohmann::ordered_json) {}, state);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->size(), 1u);
}

}  // namespace
}  // namespace quorvane_lib::cull
