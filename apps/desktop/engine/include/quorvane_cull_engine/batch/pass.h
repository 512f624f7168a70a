#pragma once
// The suggestion pass: every photo of a folder decoded at display size,
// analysed, searched for faces, and judged as a batch.
//
// Photos are analysed in parallel on the process-wide data-parallel pool (or
// an arena of the given size); each worker builds its own Analyzer and FaceTier
// once and drops them when the pass ends. No per-photo failure stops the pass:
// a photo whose preview cannot be had is measured as an 8 × 8 black image, and
// one whose face tier fails (or a worker whose face tier cannot be built) has no
// face information. The pass fails only when it is told that its photo list is
// no longer current, or when a worker's tools cannot be allocated.

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "quorvane_cull_engine/batch/verdicts.h"
#include "quorvane_cull_engine/preview/cache.h"
#include "quorvane_cull_engine/preview/types.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_cull_engine::batch {

/// A photo's display-size preview, or why it cannot be decoded. Called from
/// many workers at once.
using PreviewSource = std::function<quorvane::Result<preview::Preview>(const preview::PhotoMeta&)>;

/// (done, total): (0, n) first; once per photo, from the worker that finished
/// it, with done counts 1 to n in any order; (n, n) last. Called from many
/// workers at once.
using Progress = std::function<void(size_t done, size_t total)>;

/// The error of a pass whose photo list stopped being current.
inline constexpr std::string_view kStale = "folder changed";

struct PassOptions {
  size_t threads = 0;  // 0: the whole data-parallel pool
  // Asked before each photo (from many workers at once) and at the end; once
  // it answers false the remaining photos are skipped and the pass fails with
  // kStale, so a pass whose session was replaced answers nothing for it.
  std::function<bool()> still_current;
};

/// One CullResult per photo, in the order of `photos`.
quorvane::Result<std::vector<CullResult>> run_pass(std::span<const preview::PhotoMeta> photos,
                                                   const PreviewSource& previews,
                                                   const Progress& progress,
                                                   const PassOptions& options = {});

/// The pass with a session's preview cache as the source: each photo's
/// display-size preview comes from the cache or is decoded into it.
quorvane::Result<std::vector<CullResult>> run_pass(std::span<const preview::PhotoMeta> photos,
                                                   const preview::PreviewStore& store,
                                                   const Progress& progress,
                                                   const PassOptions& options = {});

}  // namespace quorvane_cull_engine::batch
