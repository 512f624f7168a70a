#include "lib/runtime.h"

#include <atomic>
#include <future>
#include <latch>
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
