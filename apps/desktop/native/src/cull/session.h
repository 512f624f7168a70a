#pragma once
// The open cull folder: its photos, its preview cache and its prefetcher, and
// the two commands that open a folder and re-aim prefetching.
//
// A session is replaced whole by each successful open; the CullState lock is
// held only to swap it (the old one is destroyed after the lock is released)
// and while a focus queues its jobs. Work that outlives a call (preview
// requests, the suggestion pass, sending) keeps its own references.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cull/state.h"
#include "quorvane_cull_engine/preview/cache.h"
#include "quorvane_cull_engine/preview/prefetch.h"
#include "quorvane_cull_engine/preview/types.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_lib::cull {

namespace preview = quorvane_cull_engine::preview;

/// Preview pixels a session may keep: 768 MiB.
inline constexpr uint64_t kStoreCapacity = 805'306'368;
inline constexpr unsigned kPrefetchThreads = 4;

struct Session {
  Session(std::shared_ptr<const std::vector<preview::PhotoMeta>> photos, preview::Prefetcher prefetcher,
          preview::PreviewStore store);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::shared_ptr<const std::vector<preview::PhotoMeta>> photos;
  std::optional<preview::Prefetcher> prefetcher;
  std::optional<preview::PreviewStore> store;
};

/// The process-wide session counter; its value after each successful open is
/// that session's generation, written into its preview URLs.
extern std::atomic<uint64_t> SESSION;

/// "preview://localhost/<index>?s=<t|d>&v=<generation>".
std::string preview_url(uint64_t index, char size, uint64_t generation);

/// One photo as the page sees it, with every key present.
nlohmann::ordered_json photo_dto(const preview::PhotoMeta& photo, uint64_t index, uint64_t generation);

/// Opens `path` as the new session and answers its photos in session order.
quorvane::Result<nlohmann::ordered_json> cull_open_folder(const std::string& path, CullState& state);

/// Re-aims the open session's prefetching at `index`; nothing without a session.
void cull_focus(uint64_t index, CullState& state);

}  // namespace quorvane_lib::cull
