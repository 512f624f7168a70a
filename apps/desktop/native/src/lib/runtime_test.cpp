#include "lib/runtime.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocation_failures.h"
#include "support/thread_starts.h"
#include "support/waiting.h"

namespace quorvane_lib::runtime {
namespace {

using namespace std::chrono_literals;
using quorvane_test::RefusedThreadStarts;

// A pool and timers of the test's own, with no thread yet: nothing an earlier
// test left behind (an idle worker, a running timer thread) changes which
// thread starts a test meets. Never destroyed: detached threads use them.
struct FreshRuntime {
  Pool& pool = *new Pool(8);
  Timers& timers = *new Timers(pool);

  void after(std::chrono::milliseconds delay, Task task) {
    timers.add(std::chrono::steady_clock::now() + delay, std::move(task));
  }
};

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
    for (auto& f : done) ASSERT_EQ(f.wait_for(120s), std::future_status::ready);
  }
}

// A woken idle thread counts as idle until it takes the lock again; tasks
// submitted in that window must still each get a thread. With two idle threads
// and eight tasks that can only finish together, all eight must run at once.
TEST(Runtime, QuickSubmissionsToIdleThreadsEachGetAThread) {
  constexpr int kIdle = 2;
  constexpr int kTasks = 8;
  auto* pool = new Pool(kTasks);  // its threads are detached and may outlive this test
  auto warm = std::make_shared<std::latch>(kIdle);  // two tasks that meet run on two threads
  for (int i = 0; i < kIdle; ++i) pool->submit([warm] { warm->arrive_and_wait(); });
  // Both threads back at waiting for work, as the pool counts them: a
  // thread asleep on the pool's lock on its way there is not idle yet.
  ASSERT_TRUE(quorvane_test::eventually([&] { return pool->idle_threads() == kIdle; }, 120s));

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
      if (meeting->changed.wait_for(lock, 120s, [&] { return meeting->arrived == kTasks; })) ++meeting->met;
      lock.unlock();
      finished->set_value();
    });
  }
  for (auto& f : done) ASSERT_EQ(f.wait_for(240s), std::future_status::ready);
  std::lock_guard lock(meeting->mutex);
  EXPECT_EQ(meeting->met, kTasks);
}

// A task whose thread cannot start is not left queued where nothing may ever
// run it: submitting fails, the task is released unrun, and the pool's count
// of threads is as before, so the next task still gets one.
TEST(Runtime, ATaskWhoseThreadCannotStartIsRefusedAndThePoolStaysUsable) {
  auto* pool = new Pool(1);  // one thread at most: a miscounted start would starve the next task
  auto held = std::make_shared<int>(0);
  std::atomic<bool> ran{false};
  RefusedThreadStarts refusal(1);
  const auto refused = pool->submit([held, &ran] { ran = true; });
  ASSERT_EQ(refusal.stop(), 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "failed to spawn thread");
  EXPECT_EQ(held.use_count(), 1) << "the refused task is still held";

  std::promise<void> second;
  ASSERT_TRUE(pool->submit([&second] { second.set_value(); }));
  ASSERT_EQ(second.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(ran);
}

// A due task never waits on unrelated work for want of a thread: when the
// timers' own thread cannot start, a worker of their pool waits in its place;
// only when not even that can be had does the next timer set start one.
TEST(Runtime, TimersRunOnTimeWhenTheirOwnThreadCannotStart) {
  {
    FreshRuntime runtime;
    std::promise<void> done;
    RefusedThreadStarts refusal(1);
    runtime.after(1ms, [&done] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_EQ(refusal.stop(), 1);
  }
  {
    FreshRuntime runtime;  // neither a thread of its own nor a worker
    std::promise<void> first;
    std::promise<void> second;
    RefusedThreadStarts refusal(2);
    runtime.after(1ms, [&first] { first.set_value(); });
    ASSERT_EQ(refusal.stop(), 2);
    runtime.after(1ms, [&second] { second.set_value(); });
    EXPECT_EQ(first.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_EQ(second.get_future().wait_for(60s), std::future_status::ready);
  }
}

// When no worker can start for a task that is due, the timer thread runs it.
TEST(Runtime, TimersRunADueTaskThemselvesWhenNoWorkerCanStart) {
  FreshRuntime runtime;
  std::promise<void> done;
  RefusedThreadStarts refusal(1, /*allowed=*/1);  // the timer thread starts, the worker does not
  runtime.after(1ms, [&done] { done.set_value(); });
  EXPECT_EQ(done.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_EQ(refusal.stop(), 1);
}

// A task is released outside the timers' lock: what it holds may, as it goes,
// set a timer of its own. Here the timer thread runs the task itself and so
// drops it last.
TEST(Runtime, ATaskWhoseDestructorSetsATimerDoesNotDeadlockTheTimers) {
  FreshRuntime runtime;
  std::promise<void> set_on_release;
  struct SetsATimerWhenDestroyed {
    FreshRuntime& runtime;
    std::promise<void>& done;
    ~SetsATimerWhenDestroyed() {
      runtime.after(1ms, [&done = done] { done.set_value(); });
    }
  };
  auto held = std::make_shared<SetsATimerWhenDestroyed>(runtime, set_on_release);
  RefusedThreadStarts refusal(1, /*allowed=*/1);  // the timer thread starts, the worker does not
  runtime.after(1ms, [held = std::move(held)] {});
  EXPECT_EQ(set_on_release.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_EQ(refusal.stop(), 1);
}

// Starting a thread can throw more than std::system_error: its state is
// allocated first. Each allocation of a submission fails in turn; every time,
// either the caller hears of it and nothing of the task is kept, or the task
// runs. Nothing is left queued without a thread to run it.
TEST(Runtime, AThreadStartThatThrowsLeavesNoTaskQueuedWithoutAThread) {
  using quorvane_test::t_allocation_failed;
  using quorvane_test::t_allocations_left;
  for (long n = 0;; ++n) {
    SCOPED_TRACE(testing::Message() << "pool: allocation " << n << " fails");
    auto* pool = new Pool(1);
    auto held = std::make_shared<int>(0);
    std::promise<void> ran;
    Task task = [held, &ran] { ran.set_value(); };  // allocated before the failures are armed
    t_allocation_failed = false;
    t_allocations_left = n;
    quorvane::Result<void> submitted;
    EXPECT_NO_THROW(submitted = pool->submit(std::move(task)));
    t_allocations_left = -1;
    const bool failed = t_allocation_failed;
    if (submitted) {
      ASSERT_EQ(ran.get_future().wait_for(60s), std::future_status::ready);
    } else {
      EXPECT_EQ(submitted.error().message, "failed to spawn thread");
      EXPECT_EQ(held.use_count(), 1) << "the refused task is still held";
      std::promise<void> next;
      ASSERT_TRUE(pool->submit([&next] { next.set_value(); }));
      ASSERT_EQ(next.get_future().wait_for(60s), std::future_status::ready);
    }
    if (!failed) break;
  }
  for (long n = 0;; ++n) {
    SCOPED_TRACE(testing::Message() << "timers: allocation " << n << " fails");
    FreshRuntime runtime;
    auto held = std::make_shared<int>(0);
    std::promise<void> ran;
    Task task = [held, &ran] { ran.set_value(); };
    const auto now = std::chrono::steady_clock::now();
    t_allocation_failed = false;
    t_allocations_left = n;
    bool threw = false;
    try {
      runtime.timers.add(now, std::move(task));
    } catch (const std::bad_alloc&) {
      threw = true;  // the task was never taken: the caller still answers for it
    }
    t_allocations_left = -1;
    const bool failed = t_allocation_failed;
    if (threw) {
      EXPECT_EQ(held.use_count(), 1) << "kept though the caller was told it was not";
    } else {
      ASSERT_EQ(ran.get_future().wait_for(60s), std::future_status::ready);
    }
    if (!failed) break;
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
  ASSERT_EQ(last.get_future().wait_for(120s), std::future_status::ready);
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace quorvane_lib::runtime
