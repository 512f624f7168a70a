/*
 * Runs one analysis pass over a list of photos. Worker threads fetch each preview, measure it and
 * look for faces, and write to the slot with that photo's index. The calling thread then hands all
 * slots to cull_batch together, because duplicate and burst groups span photos. A photo that fails
 * is measured as a black square instead of ending the pass, while a pass that is no longer current
 * returns the kStale error and no results.
 */
#include "quorvane_cull_engine/batch/pass.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "quorvane_cull_engine/batch/analyze.h"
#include "quorvane_cull_engine/face/face_tier.h"

namespace quorvane_cull_engine::batch {
namespace {

// One worker's tools, used by one photo at a time.
struct Tools {
  analyze::Analyzer analyzer;
  std::optional<face::FaceTier> faces;  // absent when the models cannot be loaded
};

// When the face models cannot be loaded the pass still runs, and photos are judged by their
// whole-image values alone.
std::unique_ptr<Tools> make_tools() {
  auto tools = std::make_unique<Tools>();
  if (auto tier = face::FaceTier::create()) tools->faces.emplace(std::move(*tier));
  return tools;
}

struct Outcome {
  analyze::PhotoAnalysis analysis;
  std::optional<face::FaceInfo> faces;
};

// What an undecodable photo is measured as.
analyze::PhotoAnalysis black_stand_in(analyze::Analyzer& analyzer) {
  return analyzer.analyze(preview::RgbImage{8, 8, std::vector<uint8_t>(8 * 8 * 3, 0)});
}

// Calls the caller's callback, which must not take the pass down with it.
void report(const Progress& progress, size_t done, size_t total) {
  if (!progress) return;
  try {
    progress(done, total);
  } catch (...) {
  }
}

// Without a callback the pass is always current. A callback that throws counts as a no, which ends
// the pass.
bool current(const PassOptions& options) {
  if (!options.still_current) return true;
  try {
    return options.still_current();
  } catch (...) {
    return false;
  }
}

}  // namespace

quorvane::Result<std::vector<CullResult>> run_pass(std::span<const preview::PhotoMeta> photos,
                                                   const PreviewSource& previews,
                                                   const Progress& progress,
                                                   const PassOptions& options) {
  const size_t n = photos.size();
  report(progress, 0, n);

  // Sized before the workers start, so each writes its own element without a lock and nothing is
  // moved by a reallocation.
  std::vector<Outcome> outcomes(n);
  std::atomic<size_t> finished{0};
  std::atomic<bool> stale{false};
  tbb::enumerable_thread_specific<std::unique_ptr<Tools>> tools(make_tools);

  auto step = [&](size_t i) {
    // Once one worker has seen the pass go stale, the remaining photos return here. Relaxed order
    // is enough, since no other data is read on the strength of this flag.
    if (stale.load(std::memory_order_relaxed)) return;
    if (!current(options)) {
      stale = true;
      return;
    }
    Tools& t = *tools.local();
    Outcome& out = outcomes[i];
    std::shared_ptr<const preview::RgbImage> pixels;
    try {
      // Isolated, so a worker waiting inside the decoder never picks up another
      // photo of this pass and reenters its own tools.
      auto got = tbb::this_task_arena::isolate([&] { return previews(photos[i]); });
      if (got) pixels = got->pixels;
      if (pixels) out.analysis = t.analyzer.analyze(*pixels);
    } catch (...) {
      pixels.reset();
    }
    if (pixels && t.faces) {
      try {
        if (auto info = t.faces->analyze(*pixels)) out.faces = std::move(*info);
      } catch (...) {
        // A failed face search costs only the face values; the analysis is kept.
        out.faces.reset();
      }
    }
    // fetch_add returns the old count, so each number from 1 to n is reported once, though calls
    // from different workers may arrive out of order.
    report(progress, finished.fetch_add(1) + 1, n);
    if (!pixels) {
      try {
        out.analysis = black_stand_in(t.analyzer);
      } catch (...) {
        out.analysis = analyze::PhotoAnalysis{};
      }
    }
  };

  tbb::task_arena arena(options.threads > 0 ? static_cast<int>(options.threads)
                                            : tbb::task_arena::automatic);
  try {
    arena.execute([&] { tbb::parallel_for(size_t{0}, n, step); });
  } catch (const std::exception& e) {
    // Only building a worker's tools can throw here (out of memory).
    return quorvane::fail(std::string("analysis: ") + e.what());
  }
  // Asked once more, because the pass may have gone stale while the last photos were being
  // measured.
  if (stale || !current(options)) return quorvane::fail(std::string(kStale));

  std::vector<BatchInput> inputs;
  inputs.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const Outcome& o = outcomes[i];
    BatchInput in;
    in.capture_time = photos[i].capture_time;
    // Points into outcomes, which must stay unchanged until cull_batch has returned.
    in.analysis = &o.analysis;
    if (o.faces) {
      in.face_sharpness = o.faces->sharpness;
      in.closed_eyes = face::eyes_closed(*o.faces);
    }
    inputs.push_back(in);
  }
  std::vector<CullResult> results = cull_batch(inputs);
  report(progress, n, n);
  return results;
}

quorvane::Result<std::vector<CullResult>> run_pass(std::span<const preview::PhotoMeta> photos,
                                                   const preview::PreviewStore& store,
                                                   const Progress& progress,
                                                   const PassOptions& options) {
  const PreviewSource from_cache = [&store](const preview::PhotoMeta& photo) {
    return store.get_or_decode(photo, preview::kDisplay);
  };
  return run_pass(photos, from_cache, progress, options);
}

}  // namespace quorvane_cull_engine::batch
