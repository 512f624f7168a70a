/*
 * Drives cull_send_keepers with a fake upload function, so neither the network nor real photos are
 * needed. open_session places a session in the state directly instead of scanning a folder. The
 * tests then compare the exact events, the files handed to the upload and the failure count, and
 * check that refusals emit nothing.
 */
#include "cull/send_keepers.h"

#include <gtest/gtest.h>

#include "cull/session.h"

namespace quorvane_lib::cull {
namespace {

namespace fs = std::filesystem;

// A session over made-up paths; sending never reads the files here.
void open_session(CullState& state, std::vector<std::string> names) {
  auto photos = std::make_shared<std::vector<preview::PhotoMeta>>();
  for (auto& name : names) {
    preview::PhotoMeta photo;
    photo.path = fs::path("/shoot") / name;
    photos->push_back(photo);
  }
  // A small 1 MiB store and one prefetch thread are enough, as no test here focuses the
  // prefetcher.
  preview::PreviewStore store(1 << 20);
  auto prefetcher = preview::Prefetcher::create(photos, store, preview::prefetch::kSessionPlan, 1);
  state.session = std::make_shared<Session>(photos, std::move(*prefetcher), store);
}

TEST(SendKeepers, ReportsEachStepAndCountsFailures) {
  CullState state;
  // The byte 0xff never occurs in UTF-8, so the third photo is announced as "photo".
  open_session(state, {"a.jpg", "b.jpg", std::string("c\xff.jpg")});
  std::vector<std::string> events;
  std::vector<std::string> sent;
  const auto emit = [&](nlohmann::ordered_json e) { events.push_back(e.dump()); };
  const auto upload = [&](const fs::path& path, const Config& config) -> quorvane::Result<void> {
    EXPECT_EQ(config.server, " https://s/ ");  // passed on untrimmed
    EXPECT_EQ(config.key, "k");
    EXPECT_EQ(config.folder, "");
    sent.push_back(path.filename().string());
    // Only the second upload fails; the two after it must still happen.
    if (path.filename() == "b.jpg") return quorvane::fail("Couldn't reach the service");
    return {};
  };
  // Unknown index 3 is skipped; the repeated 0 is sent twice.
  auto failed = cull_send_keepers(emit, state, " https://s/ ", "k", {0, 1, 3, 2, 0}, upload);
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, 1u);
  EXPECT_EQ(sent.size(), 4u);
  // Four uploads, one failure report and the closing event make six entries. The failure repeats
  // done 1, because the count moves on only with the next photo.
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"({"done":0,"total":4,"name":"a.jpg","error":null})",
                        R"({"done":1,"total":4,"name":"b.jpg","error":null})",
                        R"({"done":1,"total":4,"name":"b.jpg","error":"Couldn't reach the service"})",
                        R"({"done":2,"total":4,"name":"photo","error":null})",
                        R"({"done":3,"total":4,"name":"a.jpg","error":null})",
                        R"({"done":4,"total":4,"name":"","error":null})",
                    }));
}

TEST(SendKeepers, RefusesWithoutSessionOrKeepers) {
  CullState none;
  int events = 0;
  const auto emit = [&](nlohmann::ordered_json) { ++events; };
  const auto never = [](const fs::path&, const Config&) -> quorvane::Result<void> {
    ADD_FAILURE() << "nothing should be sent";
    return {};
  };
  auto no_folder = cull_send_keepers(emit, none, "s", "k", {0}, never);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message, "no folder open");
  CullState one;
  open_session(one, {"a.jpg"});
  // The first list is empty; in the second, 1 and 7 both lie past the only index, 0. Either way no
  // path is left.
  for (const auto& ids : {std::vector<uint64_t>{}, std::vector<uint64_t>{1, 7}}) {
    auto nothing = cull_send_keepers(emit, one, "s", "k", ids, never);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().message, "no keepers to send");
  }
  // Both refusals come before the first progress event.
  EXPECT_EQ(events, 0);
}

}  // namespace
}  // namespace quorvane_lib::cull
