#include "quorvane_cull_engine/preview/prefetch.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace quorvane_cull_engine::preview::prefetch {
namespace {

// Appends the jobs of one window: for d = first, first + 1, …: (i + d) while
// d <= ahead, then (i - d) while 1 <= d <= behind; only indexes below n.
// Written so that no index or distance wraps, whatever i, n and the counts.
void window(std::vector<Job>& jobs, PreviewSize size, uint64_t i, uint64_t n, uint64_t ahead, uint64_t behind,
            uint64_t first) {
  const bool any_ahead = i < n;
  const uint64_t ahead_last = any_ahead ? std::min(ahead, n - 1 - i) : 0;  // i + d < n
  const uint64_t behind_last = std::min(behind, i);                       // d <= i
  const uint64_t behind_first = i >= n ? i - n + 1 : 1;                   // i - d < n
  const bool any_behind = behind_first <= behind_last;
  if (!any_ahead && !any_behind) return;
  const uint64_t last = std::max(any_ahead ? ahead_last : 0, any_behind ? behind_last : 0);
  uint64_t d = first;
  // Past the end of the list nothing lies ahead; start where the indexes behind become valid.
  if (!any_ahead && d < behind_first) d = behind_first;
  while (d <= last) {
    if (any_ahead && d <= ahead_last) jobs.push_back({i + d, size});
    if (any_behind && d >= behind_first && d <= behind_last) jobs.push_back({i - d, size});
    if (d == last) break;
    ++d;
  }
}

}  // namespace

std::vector<Job> focus_jobs(const PrefetchPlan& plan, uint64_t index, uint64_t count) {
  std::vector<Job> jobs;
  if (count == 0) return jobs;
  if (index < count) jobs.push_back({index, plan.near});
  window(jobs, plan.near, index, count, plan.near_ahead, plan.near_behind, 1);
  window(jobs, plan.far, index, count, plan.far_ahead, plan.far_behind, 0);
  return jobs;
}

struct Prefetcher::Pool {
  std::shared_ptr<const std::vector<PhotoMeta>> photos;
  PreviewStore store;
  PrefetchPlan plan;

  struct Task {
    PhotoMeta photo;
    PreviewSize size;
  };
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> queue;
  bool stopping = false;
  std::vector<std::thread> threads;

  Pool(std::shared_ptr<const std::vector<PhotoMeta>> list, PreviewStore cache, PrefetchPlan p)
      : photos(std::move(list)), store(std::move(cache)), plan(p) {}

  void run(unsigned number) {
    // Linux keeps 15 characters of a thread name.
    const std::string name = ("cull-prefetch-" + std::to_string(number)).substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
    for (;;) {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return stopping || !queue.empty(); });
      if (stopping) return;
      Task task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      try {
        // Encoded as well, so that the viewer's request only sends the bytes.
        // A failed prefetch is dropped. The store remembers it while the
        // file stays as it is, so a focus that comes back to the photo costs
        // a look at the file, not another decode.
        (void)store.get_or_encode(task.photo, task.size);
      } catch (...) {
        // Contained: a fault in one decode must not end the process.
      }
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      queue.clear();
    }
    wake.notify_all();
    for (auto& thread : threads) {
      if (thread.joinable()) thread.join();
    }
  }
};

quorvane::Result<Prefetcher> Prefetcher::create(std::shared_ptr<const std::vector<PhotoMeta>> photos,
                                                PreviewStore store, PrefetchPlan plan, unsigned threads) {
  if (!photos) photos = std::make_shared<const std::vector<PhotoMeta>>();
  auto pool = std::make_unique<Pool>(std::move(photos), std::move(store), plan);
  try {
    const unsigned count = std::max(threads, 1u);
    pool->threads.reserve(count);
    for (unsigned n = 0; n < count; ++n) {
      Pool* p = pool.get();
      pool->threads.emplace_back([p, n] { p->run(n); });
    }
  } catch (...) {
    pool->stop();
    return quorvane::fail("build prefetch pool");
  }
  return Prefetcher(std::move(pool));
}

Prefetcher::Prefetcher(std::unique_ptr<Pool> pool) : m_pool(std::move(pool)) {}
Prefetcher::Prefetcher(Prefetcher&&) noexcept = default;

Prefetcher& Prefetcher::operator=(Prefetcher&& other) noexcept {
  if (this != &other) {
    if (m_pool) m_pool->stop();
    m_pool = std::move(other.m_pool);
  }
  return *this;
}

Prefetcher::~Prefetcher() {
  if (m_pool) m_pool->stop();
}

void Prefetcher::focus(uint64_t index) {
  if (!m_pool) return;
  Pool& pool = *m_pool;
  const auto& photos = *pool.photos;
  std::vector<Pool::Task> tasks;
  for (const Job& job : focus_jobs(pool.plan, index, photos.size())) {
    const PhotoMeta& photo = photos[job.index];
    // A preview whose pixels the pass decoded still lacks its JPEG bytes;
    // its job only encodes.
    if (pool.store.contains_jpeg(photo, job.size)) continue;
    tasks.push_back({photo, job.size});
  }
  if (tasks.empty()) return;
  {
    std::lock_guard lock(pool.mutex);
    for (auto& task : tasks) pool.queue.push_back(std::move(task));
  }
  pool.wake.notify_all();
}

}  // namespace quorvane_cull_engine::preview::prefetch
