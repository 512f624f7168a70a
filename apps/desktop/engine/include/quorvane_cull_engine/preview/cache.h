#pragma once
// The preview cache of a cull session.
//
// A `PreviewStore` is a handle: copies share one cache, and the cache lives
// until its last handle goes. Entries are keyed by the photo's path and the
// long-edge limit (0 for full size) and hold the decoded pixels and, once
// asked for, the same preview as the JPEG bytes the viewer is served. They
// are weighed by their pixel bytes (width x height x 3) plus those JPEG
// bytes, and evicted least recently used first once the total weight passes
// the capacity. Missing previews are decoded by the first caller; concurrent
// callers for the same key wait for that decode and share its preview or its
// error.
//
// A failed decode is remembered with the file's stamp (device, inode, size,
// modification and change times), and a later request for the key answers
// the same error at once while the file's stamp is unchanged: a file cut
// short is not decoded again for every look at it, and one that changed (a
// copy completed, another file put in its place) is decoded afresh. Only a
// decoder's refusal of the bytes it read is remembered; not a failure of the
// system around the file (it could not be opened or read, memory ran short,
// the decoder threw), which the next request tries again, nor one of a file
// that cannot be looked at, nor one of a file modified so recently that its
// stamp could miss a change made in the same tick of the file system's clock
// (within 2 s of now). A bounded number of failures is kept, the least
// recently asked for forgotten first. All members are safe to call from any
// number of threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "quorvane_cull_engine/preview/types.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_cull_engine::preview {

namespace cache {

/// How a store makes a missing preview; `decode_preview` unless a test swaps it.
using Decoder = std::function<quorvane::Result<Preview>(const PhotoMeta&, PreviewSize)>;

/// The cache weight of a preview's pixels: width x height x 3, capped at 2^32 - 1.
uint32_t preview_weight(const Preview& preview);

/// The quality of the JPEG bytes kept beside a preview: the form the viewer is served.
inline constexpr int kServedQuality = 82;

/// Failed decodes a store remembers at most, the least recently asked for
/// forgotten first: far more than a prefetch window and a screen of tiles
/// ask for.
inline constexpr size_t kRememberedFailures = 4096;

/// A preview as shared, immutable JPEG bytes.
using Jpeg = std::shared_ptr<const std::vector<uint8_t>>;

class PreviewStore {
 public:
  /// An empty store that holds at most `capacity_bytes` of previews (pixels
  /// and kept JPEG bytes).
  explicit PreviewStore(uint64_t capacity_bytes);
  PreviewStore(uint64_t capacity_bytes, Decoder decoder);

  /// The cached preview, or the result of decoding it (shared with every
  /// caller that asked for the same key meanwhile), or the remembered error
  /// of the unchanged file. Blocks while a decode of the key runs. A preview
  /// too heavy to keep is still answered.
  quorvane::Result<Preview> get_or_decode(const PhotoMeta& photo, PreviewSize size) const;

  /// The preview as JPEG bytes at kServedQuality, encoded once and then kept
  /// beside its cached pixels (and weighed with them). Decodes first, as
  /// get_or_decode does, when the pixels are not cached. Fails with the
  /// decode's error, or "jpeg encode: …".
  quorvane::Result<Jpeg> get_or_encode(const PhotoMeta& photo, PreviewSize size) const;

  /// The kept JPEG bytes if the store holds them now (a use of the entry),
  /// else null. Never decodes or encodes, so it answers at once.
  Jpeg cached_jpeg(const PhotoMeta& photo, PreviewSize size) const;

  /// Whether the preview's pixels (`contains`) or its JPEG bytes
  /// (`contains_jpeg`) are cached now; a running decode does not count and
  /// the query does not count as a use.
  bool contains(const PhotoMeta& photo, PreviewSize size) const;
  bool contains_jpeg(const PhotoMeta& photo, PreviewSize size) const;

  /// The total weight of the cached previews.
  uint64_t weight() const;

#if QUORVANE_TEST_BUILD
  /// Callers asleep on a decode that another caller runs (tests only: they
  /// wait on it instead of guessing how long a thread takes to get there).
  size_t waiting() const;
#endif

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace cache

using cache::PreviewStore;

}  // namespace quorvane_cull_engine::preview
