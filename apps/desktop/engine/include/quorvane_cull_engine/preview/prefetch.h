#pragma once
// Prefetching of previews around the focused photo.
//
// A `Prefetcher` owns a pool of its own threads ("cull-prefetch-0", …). Each
// `focus` queues decodes into the session's `PreviewStore`: large previews for
// the nearest photos first, then thumbnails for a wider window. Each job also
// makes the JPEG bytes the viewer is served, and what the store already holds
// as such bytes is skipped. Jobs start in the order queued and are never
// dropped while the prefetcher lives. Destroying it cancels every job that
// has not started, so a replaced session does no more work; it waits only for
// the decodes already running. Jobs contain every failure and exception.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "quorvane_cull_engine/preview/cache.h"
#include "quorvane_cull_engine/preview/types.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_cull_engine::preview {

namespace prefetch {

/// What to decode around the focus: `near` for the closest photos, `far` for
/// the wider window, and how many photos ahead and behind each covers.
struct PrefetchPlan {
  PreviewSize near;
  PreviewSize far;
  uint64_t near_ahead = 0;
  uint64_t near_behind = 0;
  uint64_t far_ahead = 0;
  uint64_t far_behind = 0;
};

/// The plan of a cull session: display previews 8 ahead and 3 behind,
/// thumbnails 40 ahead and 20 behind.
inline constexpr PrefetchPlan kSessionPlan{kDisplay, kThumb, 8, 3, 40, 20};

struct Job {
  uint64_t index = 0;
  PreviewSize size;
};

/// The jobs of a focus on `index` among `count` photos, in queue order, before
/// the cache check; indexes outside the list are left out.
std::vector<Job> focus_jobs(const PrefetchPlan& plan, uint64_t index, uint64_t count);

class Prefetcher {
 public:
  /// A prefetcher with max(threads, 1) threads started; fails with
  /// "build prefetch pool" when the threads cannot be started.
  static quorvane::Result<Prefetcher> create(std::shared_ptr<const std::vector<PhotoMeta>> photos,
                                             PreviewStore store, PrefetchPlan plan, unsigned threads);

  Prefetcher(Prefetcher&&) noexcept;
  Prefetcher& operator=(Prefetcher&&) noexcept;
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;
  ~Prefetcher();

  /// Queues the decodes around `index` whose JPEG bytes the store does not
  /// hold yet and returns at once.
  void focus(uint64_t index);

  struct Pool;

 private:
  explicit Prefetcher(std::unique_ptr<Pool> pool);
  std::unique_ptr<Pool> m_pool;
};

}  // namespace prefetch

using prefetch::Prefetcher;
using prefetch::PrefetchPlan;

}  // namespace quorvane_cull_engine::preview
