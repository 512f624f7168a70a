/*
 * Checks which preview jobs a focus position yields, in what order, and how the prefetcher runs
 * them against a preview store. The planning function is tested alone, its jobs written as short
 * text. The prefetcher tests wrap a recording decoder in a store, move the focus and poll the
 * record until the background threads have caught up. Exact order is asserted only where a single
 * thread runs the jobs. Worker threads write to the record, so it is guarded by a mutex, and
 * record and store are declared before the prefetcher so that they outlive its threads.
 */
#include "quorvane_cull_engine/preview/prefetch.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quorvane_cull_engine/preview/decode.h"
#include "raw_fixture.h"
#include "support/fixtures.h"
#include "support/waiting.h"

namespace qp = quorvane_cull_engine::preview;
using qp::prefetch::focus_jobs;
using qp::prefetch::Job;
using qp::prefetch::kSessionPlan;
using quorvane_test::eventually;
using quorvane_test::Gate;

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Jobs as text: "3d" for (3, display 1600), "3t" for (3, thumbnail 256).
std::vector<std::string> names(const std::vector<Job>& jobs) {
  std::vector<std::string> out;
  // Any limit other than 1600 becomes "t", so the text tells apart only the two sizes of the plans
  // used here.
  for (const auto& j : jobs) out.push_back(std::to_string(j.index) + (j.size.limit == 1600 ? "d" : "t"));
  return out;
}

// Each path is just the photo's index, so a decoder that appends "d" or "t" to the path produces
// the same text as names().
std::shared_ptr<const std::vector<qp::PhotoMeta>> photos(size_t count) {
  auto list = std::make_shared<std::vector<qp::PhotoMeta>>(count);
  for (size_t i = 0; i < count; ++i) (*list)[i].path = std::to_string(i);
  return list;
}

// The expected order for index 100: displays alternate ahead and behind up to distance 3, then go
// on ahead only to 108. Thumbnails follow in the same pattern, alternating up to distance 20 and
// then ahead only to 140.
TEST(FocusJobs, NearWindowFirstThenFarWindow) {
  std::vector<std::string> middle = {"100d", "101d", "99d", "102d", "98d", "103d", "97d",
                                     "104d", "105d", "106d", "107d", "108d", "100t"};
  for (int d = 1; d <= 20; ++d) {
    middle.push_back(std::to_string(100 + d) + "t");
    middle.push_back(std::to_string(100 - d) + "t");
  }
  for (int d = 21; d <= 40; ++d) middle.push_back(std::to_string(100 + d) + "t");

  struct Case {
    const char* name;
    uint64_t index;
    uint64_t count;
    std::vector<std::string> want;
  };
  // Positions outside the list are left out, but an index past the end still reaches back into it:
  // 7 of 5 gives display 4 (7 - 3) and thumbnails 4 to 0 (7 - 3 to 7 - 7). From 30 the farthest
  // step back is 10, still past the last photo, so nothing is left.
  const Case cases[] = {
      {"empty list", 0, 0, {}},
      {"start of 5", 0, 5, {"0d", "1d", "2d", "3d", "4d", "0t", "1t", "2t", "3t", "4t"}},
      {"end of 5", 4, 5, {"4d", "3d", "2d", "1d", "4t", "3t", "2t", "1t", "0t"}},
      {"past the end", 7, 5, {"4d", "4t", "3t", "2t", "1t", "0t"}},
      {"far past the end", 30, 5, {}},
      {"largest index", kMax, 5, {}},
      {"largest index in the largest list", kMax - 1, kMax, [] {
         // The index is the last valid one, so only jobs behind it are expected. Two steps ahead
         // would wrap round to 0, and a plan that missed the overflow would list photos from the
         // start of the folder.
         std::vector<std::string> want = {std::to_string(kMax - 1) + "d"};
         for (uint64_t d = 1; d <= 3; ++d) want.push_back(std::to_string(kMax - 1 - d) + "d");
         want.push_back(std::to_string(kMax - 1) + "t");
         for (uint64_t d = 1; d <= 20; ++d) want.push_back(std::to_string(kMax - 1 - d) + "t");
         return want;
       }()},
      {"middle of a large folder", 100, 1000, middle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(focus_jobs(kSessionPlan, c.index, c.count)), c.want);
  }
  // 12 displays (1 + 2 × 3 + 5) and 61 thumbnails (1 + 2 × 20 + 20).
  EXPECT_EQ(focus_jobs(kSessionPlan, 100, 1000).size(), 73u);
}

// Records the order of decodes and the threads they ran on; every decode fails,
// so the store keeps nothing and each queued job reaches the decoder.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> order;
  std::set<std::string> threads;
  Gate gate;
  // Plain flags, read by the workers without the mutex: set them before the prefetcher is created.
  bool hold = false;
  bool fail = true;

  qp::cache::Decoder decoder() {
    return [this](const qp::PhotoMeta& photo, qp::PreviewSize size) -> quorvane::Result<qp::Preview> {
      // Linux limits a thread name to 16 bytes with its terminator, which "cull-prefetch-0" fills
      // exactly.
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      {
        std::lock_guard lock(mutex);
        order.push_back(photo.path.string() + (size.limit == 1600 ? "d" : "t"));
        threads.insert(name);
      }
      // Waits after recording and outside the lock, so count() includes a decode that is still
      // held and can be polled meanwhile.
      if (hold) gate.wait();
      if (fail) return quorvane::fail("no embedded preview");
      qp::Preview p;
      p.pixels = std::make_shared<const qp::RgbImage>(qp::RgbImage{1, 1, {0, 0, 0}});
      return p;
    };
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return order.size();
  }
};

TEST(Prefetcher, QueuesInOrderAndSkipsWhatIsCached) {
  Recorder recorder;
  recorder.fail = false;
  const qp::PreviewStore store(1 << 20, recorder.decoder());
  const auto list = photos(5);
  // These two decodes run on the test's own thread. They head the recorded order as "1d" and "3t",
  // and the prefetcher must not repeat them.
  ASSERT_TRUE(store.get_or_decode((*list)[1], qp::kDisplay));
  ASSERT_TRUE(store.get_or_decode((*list)[3], qp::kThumb));
  {
    std::lock_guard lock(recorder.mutex);
    // Forgets the test thread's name, so that only prefetch threads are compared below.
    recorder.threads.clear();
  }
  auto prefetcher = qp::Prefetcher::create(list, store, kSessionPlan, 0);
  ASSERT_TRUE(prefetcher);
  prefetcher->focus(0);
  ASSERT_TRUE(eventually([&] { return recorder.count() == 10; }));
  // Declared after the prefetcher, so it is released before the prefetcher's destructor waits for
  // threads that may need this mutex.
  std::lock_guard lock(recorder.mutex);
  EXPECT_EQ(recorder.order, (std::vector<std::string>{"1d", "3t", "0d", "2d", "3d", "4d", "0t", "1t", "2t", "4t"}));
  // A thread count of 0 still gives one named thread.
  EXPECT_EQ(recorder.threads, (std::set<std::string>{"cull-prefetch-0"}));
}

TEST(Prefetcher, RapidFocusMovesDropNoJob) {
  Recorder recorder;
  recorder.hold = true;
  const qp::PreviewStore store(1 << 20, recorder.decoder());
  const auto list = photos(200);
  auto prefetcher = qp::Prefetcher::create(list, store, kSessionPlan, 1);
  ASSERT_TRUE(prefetcher);
  size_t expected = 0;
  for (uint64_t i = 0; i < 100; ++i) {
    prefetcher->focus(i);
    // Overlapping windows count in full: focus 0 adds 50 jobs and focus 1 adds 52, although they
    // share most photos.
    expected += focus_jobs(kSessionPlan, i, list->size()).size();
  }
  recorder.gate.open();
  ASSERT_TRUE(eventually([&] { return recorder.count() == expected; }));
}

TEST(Prefetcher, NamesItsThreadsAndSurvivesThrowingDecodes) {
  std::atomic<int> calls{0};
  std::mutex mutex;
  std::set<std::string> threads;
  const qp::PreviewStore store(1 << 20, [&](const qp::PhotoMeta&, qp::PreviewSize) -> quorvane::Result<qp::Preview> {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    {
      std::lock_guard lock(mutex);
      threads.insert(name);
    }
    ++calls;
    throw std::runtime_error("decoder fault");
  });
  auto prefetcher = qp::Prefetcher::create(photos(100), store, kSessionPlan, 4);
  ASSERT_TRUE(prefetcher);
  prefetcher->focus(50);
  // Index 50 of 100 has room for the whole window (30 to 90), hence all 73 jobs. Reaching that
  // count shows that a throwing decode ends neither its thread nor the queue.
  ASSERT_TRUE(eventually([&] { return calls == 73; }));
  std::lock_guard lock(mutex);
  for (const auto& name : threads) {
    EXPECT_TRUE(name == "cull-prefetch-0" || name == "cull-prefetch-1" || name == "cull-prefetch-2" ||
                name == "cull-prefetch-3")
        << name;
  }
}

TEST(Prefetcher, DestroyingItCancelsTheJobsNotStarted) {
  Recorder recorder;
  recorder.hold = true;
  const qp::PreviewStore store(1 << 20, recorder.decoder());
  // An optional lets the other thread run the destructor through reset() while this one watches.
  std::optional<qp::Prefetcher> prefetcher;
  {
    auto made = qp::Prefetcher::create(photos(100), store, kSessionPlan, 1);
    ASSERT_TRUE(made);
    prefetcher.emplace(std::move(*made));
  }
  prefetcher->focus(50);
  // The only thread is now held in the first decode, with the other 72 jobs still queued.
  ASSERT_TRUE(eventually([&] { return recorder.count() == 1; }));
  // The destructor drops the queue at once, then waits for the running
  // decode: once its thread sleeps, the queue is gone.
  std::atomic<pid_t> dropper{0};
  std::thread drop([&] {
    dropper = ::gettid();
    prefetcher.reset();
  });
  // EXPECT rather than ASSERT: even on failure the gate must open and the thread be joined, since
  // destroying a joinable std::thread ends the process.
  EXPECT_TRUE(eventually([&] { return dropper != 0 && quorvane_test::asleep(dropper); }));
  recorder.gate.open();
  drop.join();
  EXPECT_EQ(recorder.count(), 1u);
}

TEST(Prefetcher, LeavesEveryPreviewOfTheWindowEncoded) {
  Recorder recorder;
  recorder.fail = false;
  const qp::PreviewStore store(1 << 20, recorder.decoder());
  const auto list = photos(5);
  // Decoded by someone else (the pass) before: pixels, but no bytes yet.
  ASSERT_TRUE(store.get_or_decode((*list)[1], qp::kDisplay));
  auto prefetcher = qp::Prefetcher::create(list, store, kSessionPlan, 2);
  ASSERT_TRUE(prefetcher);
  prefetcher->focus(0);
  // Two threads make the order unpredictable, so the test waits for the final state of the store
  // instead of comparing a sequence.
  ASSERT_TRUE(eventually([&] {
    for (const auto& photo : *list) {
      if (!store.contains_jpeg(photo, qp::kDisplay) || !store.contains_jpeg(photo, qp::kThumb)) return false;
    }
    return true;
  }));
  EXPECT_EQ(recorder.count(), 10u);  // every preview decoded once, photo 1's display by the call above
}

// A focus outside the list queues nothing. With one thread, jobs run in the
// order queued, so once a later focus's first job has run, anything queued
// before it would have reached the decoder too.
TEST(Prefetcher, FocusOutsideTheListQueuesNothing) {
  Recorder recorder;
  const qp::PreviewStore store(1 << 20, recorder.decoder());
  const auto list = photos(5);
  auto prefetcher = qp::Prefetcher::create(list, store, kSessionPlan, 1);
  ASSERT_TRUE(prefetcher);
  // 30 lies beyond the reach of the plan's 20 steps back; a nearer index such as 7 would still
  // queue jobs.
  prefetcher->focus(30);
  prefetcher->focus(kMax);
  prefetcher->focus(4);
  const auto want = names(focus_jobs(kSessionPlan, 4, 5));
  ASSERT_TRUE(eventually([&] { return recorder.count() >= want.size(); }));
  std::lock_guard lock(recorder.mutex);
  EXPECT_EQ(recorder.order, want);
}

// A file that fails to decode is decoded once while it stays as it is,
// however often the focus comes back to it. With one thread, jobs run in the
// order queued: once the decodes queued last have run, so have the jobs
// queued before them.
TEST(Prefetcher, DecodesAFailedFileOnceWhileItStaysAsItIs) {
  quorvane_test::TempDir dir;
  const auto whole = quorvane_fixture::card_jpeg(64, 48);
  auto list = std::make_shared<std::vector<qp::PhotoMeta>>(6);
  for (size_t i = 0; i < list->size(); ++i) {
    auto& photo = (*list)[i];
    photo.path = dir / (std::to_string(i) + ".jpg");
    // 0 to 3 cut short a while ago; 4 and 5 whole.
    quorvane_test::write_file(photo.path, i < 4 ? std::span(whole).first(whole.size() / 2) : std::span(whole));
    std::filesystem::last_write_time(photo.path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  std::mutex mutex;
  std::vector<std::string> decoded;
  const qp::PreviewStore store(1 << 20, [&](const qp::PhotoMeta& photo, qp::PreviewSize size) {
    {
      std::lock_guard lock(mutex);
      decoded.push_back(photo.path.stem().string() + (size.limit == 1600 ? "d" : "t"));
    }
    return qp::decode_preview(photo, size);
  });
  const auto count = [&] {
    std::lock_guard lock(mutex);
    return decoded.size();
  };
  // With a near display window of 3 and the rest 0, focus 0 yields 0d, 1d, 2d, 3d and 0t, five
  // jobs.
  auto prefetcher = qp::Prefetcher::create(list, store, {qp::kDisplay, qp::kThumb, 3, 0, 0, 0}, 1);
  ASSERT_TRUE(prefetcher);
  prefetcher->focus(0);
  ASSERT_TRUE(eventually([&] { return count() == 5; }));
  // None of these 15 jobs may reach the decoder again.
  for (int again = 0; again < 3; ++again) prefetcher->focus(0);
  // Its window also covers the failed photos 3, 2 and 1, which must be skipped, leaving 4d, 5d and
  // 4t: eight decodes in all. 0t does run after 0d failed, so a failure counts for one size only.
  prefetcher->focus(4);
  ASSERT_TRUE(eventually([&] { return count() >= 8; }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(decoded, (std::vector<std::string>{"0d", "1d", "2d", "3d", "0t", "4d", "5d", "4t"}));
}

}  // namespace
