// The serial worker that keeps blocking component calls off the UI thread.

#include "platform/common/worker.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

using quorvane::platform::detail::SerialWorker;

TEST(SerialWorker, RunsJobsInCallOrderOffTheCallersThread) {
  std::vector<int> order;
  std::promise<std::thread::id> ran_on;
  {
    SerialWorker worker;
    ASSERT_TRUE(worker.post([&] { ran_on.set_value(std::this_thread::get_id()); }).has_value());
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(worker.post([&order, i] {
        if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // later jobs must still wait
        order.push_back(i);
      }).has_value());
    }
  }  // the destructor waits for every queued job
  EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
  std::vector<int> want(50);
  for (int i = 0; i < 50; ++i) want[i] = i;
  EXPECT_EQ(order, want);
}

TEST(SerialWorker, AThrowingJobDoesNotStopTheOnesAfterIt) {
  std::atomic<int> after{0};
  {
    SerialWorker worker;
    ASSERT_TRUE(worker.post([] { throw std::runtime_error("broken job"); }).has_value());
    ASSERT_TRUE(worker.post([&] { ++after; }).has_value());
  }
  EXPECT_EQ(after.load(), 1);
}
