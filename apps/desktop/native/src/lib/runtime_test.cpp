#include "lib/runtime.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane_lib::runtime {
namespace {

using namespace std::chrono_literals;

// Tasks that block on each other must all run at once: the pools grow instead
// of queueing behind a blocked thread.
TEST(Runtime, BlockedTasksDoNotStarveOthers) {
  for (auto submit : {&spawn, &spawn_blocking}) {
    constexpr int kTasks = 32;
    std::latch all_started(kTasks);
    std::vector<std::future<void>> done;
    for (int i = 0; i < kTasks; ++i) {
      auto finished = std::make_shared<std::promise<void>>();
      done.push_back(finished->get_future());
      submit([&all_started, finished] {
        all_started.arrive_and_wait();
        finished->set_value();
      });
    }
    for (auto& f : done) ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  }
}

// A woken idle thread counts as idle until it takes the lock again; tasks
// submitted in that window must still each get a thread. With two idle threads
// and eight tasks that can only finish together, all eight must run at once.
TEST(Runtime, QuickSubmissionsToIdleThreadsEachGetAThread) {
  constexpr int kIdle = 2;
  constexpr int kTasks = 8;
  auto* pool = new Pool(kTasks);  // its threads are detached and may outlive this test
  std::latch warm(kIdle);
  std::vector<std::future<void>> warmed;
  for (int i = 0; i < kIdle; ++i) {
    auto done = std::make_shared<std::promise<void>>();
    warmed.push_back(done->get_future());
    pool->submit([&warm, done] {
      warm.arrive_and_wait();
      done->set_value();
    });
  }
  for (auto& f : warmed) ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  // Let both threads wait for work again; if they have not yet, the pool just
  // grows and the check below passes either way.
  std::this_thread::sleep_for(50ms);

  // A meeting point with a way out, so that a starved pool fails the test
  // instead of hanging it.
  struct Meeting {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int met = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  std::vector<std::future<void>> done;
  for (int i = 0; i < kTasks; ++i) {
    auto finished = std::make_shared<std::promise<void>>();
    done.push_back(finished->get_future());
    pool->submit([meeting, finished] {
      std::unique_lock lock(meeting->mutex);
      ++meeting->arrived;
      meeting->changed.notify_all();
      if (meeting->changed.wait_for(lock, 10s, [&] { return meeting->arrived == kTasks; })) ++meeting->met;
      lock.unlock();
      finished->set_value();
    });
  }
  for (auto& f : done) ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
  std::lock_guard lock(meeting->mutex);
  EXPECT_EQ(meeting->met, kTasks);
}

TEST(Runtime, TimersFireInDeadlineOrderAndSurviveThrowingTasks) {
  std::mutex mutex;
  std::vector<int> order;
  std::promise<void> last;
  spawn([] { throw std::runtime_error("a failing task"); });
  spawn_after(60ms, [&] {
    std::lock_guard lock(mutex);
    order.push_back(2);
    last.set_value();
  });
  spawn_after(20ms, [&] {
    std::lock_guard lock(mutex);
    order.push_back(1);
  });
  ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace quorvane_lib::runtime
