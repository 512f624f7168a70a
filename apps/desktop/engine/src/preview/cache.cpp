#include "quorvane_cull_engine/preview/cache.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "quorvane_cull_engine/preview/decode.h"
#include "quorvane_cull_engine/preview/encode.h"

namespace quorvane_cull_engine::preview::cache {
namespace {

struct Key {
  std::string path;
  uint32_t limit = 0;  // 0 for full size
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  size_t operator()(const Key& key) const {
    return std::hash<std::string>()(key.path) ^ (std::hash<uint32_t>()(key.limit) * 0x9E3779B97F4A7C15ull);
  }
};

Key key_of(const PhotoMeta& photo, PreviewSize size) {
  return {photo.path.native(), size.is_full() ? 0 : size.limit};
}

// What a file looked like: one whose stamp is unchanged holds the bytes it
// held. The device and inode tell a file put in the place of another (a
// copy renamed over it) from the one that was there; the change time moves
// with anything done to the file, its permissions included.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const Stamp& other) const {
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return device == other.device && inode == other.inode && size == other.size && same(modified, other.modified) &&
           same(changed, other.changed);
  }
};

// A file's times have the file system's granularity (2 s on a memory card's
// FAT): a write in the same tick as a look leaves the stamp as it was. So a
// file modified within this much of now has no stamp to go by yet; a file
// dated far off now (a camera's clock set wrong) has one.
constexpr std::chrono::seconds kUnsettled{2};

// The stamp of the file at `path` now; none when it cannot be looked at or
// was modified too recently for its stamp to tell a later change.
std::optional<Stamp> stamp_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  const auto apart = std::chrono::system_clock::now() - modified;
  if (apart < kUnsettled && apart > -kUnsettled) return std::nullopt;
  return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// A caller that ran out of memory for its answer.
quorvane::Result<Preview> out_of_memory() {
  return quorvane::fail("decode: out of memory", std::make_error_code(std::errc::not_enough_memory));
}

// A failed decode's answer: a copy of its error, made on its own, since the
// Result's copy of an error may not fail (it would end the process). A
// caller out of memory for the copy gets that as its answer.
quorvane::Result<Preview> failed_with(const std::string& text, std::error_code system = {}) {
  try {
    std::string copy = text;
    return quorvane::fail(std::move(copy), system);
  } catch (const std::bad_alloc&) {
  }
  return out_of_memory();
}

// One decode in progress; its waiters sleep on `done` under the store's mutex.
struct Flight {
  std::condition_variable done;
  bool ended = false;
  // Empty after the end only when not even an error text could be made.
  std::optional<quorvane::Result<Preview>> result;
};

// The decode's outcome is moved, never copied, into its flight: a copy
// allocates (an error's text), and nothing may fail between taking the
// flight out of the store and waking its waiters.
static_assert(std::is_nothrow_move_assignable_v<std::optional<quorvane::Result<Preview>>>);

// One caller's copy of a flight's outcome. A preview's copy shares its
// pixels and allocates nothing.
quorvane::Result<Preview> answer(const Flight& flight) {
  if (flight.result && *flight.result) return **flight.result;
  if (flight.result) return failed_with(flight.result->error().message, flight.result->error().system);
  return out_of_memory();
}

struct Entry {
  Preview preview;
  Jpeg jpeg;  // null until asked for
  uint32_t weight = 0;
  std::list<Key>::iterator recency;
};

// A decode that failed, and the file it read.
struct Failure {
  Stamp stamp;
  std::string error;
  std::list<Key>::iterator recency;
};

}  // namespace

struct PreviewStore::State {
  uint64_t capacity = 0;
  Decoder decoder;

  std::mutex mutex;
  std::list<Key> recency;  // most recently used first
  std::unordered_map<Key, Entry, KeyHash> entries;
  std::unordered_map<Key, std::shared_ptr<Flight>, KeyHash> flights;
  std::list<Key> failure_recency;  // most recently asked for first
  std::unordered_map<Key, Failure, KeyHash> failures;
  uint64_t total = 0;
  size_t waiting = 0;  // callers asleep on a flight

  // Keeps `preview` unless it alone outweighs the capacity, then evicts the
  // least recently used entries until the total fits again. Under the lock.
  // All or nothing: every allocation happens before the store changes, so an
  // allocation failure leaves no key in the recency list without its entry
  // (which eviction would dereference).
  void insert(const Key& key, const Preview& preview) {
    const uint32_t weight = preview_weight(preview);
    if (weight > capacity || entries.contains(key)) return;
    std::list<Key> node{key};
    entries.emplace(key, Entry{preview, nullptr, weight, node.begin()});
    recency.splice(recency.begin(), node);  // moves the node; cannot fail
    total += weight;
    evict();
  }

  // Keeps `jpeg` beside the cached pixels it was encoded from and answers
  // it; answers the bytes another caller kept first, or `jpeg` uncached when
  // the entry has gone (or been decoded anew) meanwhile. Under the lock.
  Jpeg attach(const Key& key, const Preview& from, Jpeg jpeg) {
    const auto hit = entries.find(key);
    if (hit == entries.end() || hit->second.preview.pixels != from.pixels) return jpeg;
    Entry& entry = hit->second;
    if (entry.jpeg) return entry.jpeg;
    const uint64_t weight = std::min<uint64_t>(uint64_t{entry.weight} + jpeg->size(), 0xFFFF'FFFFull);
    total += weight - entry.weight;
    entry.weight = static_cast<uint32_t>(weight);
    entry.jpeg = jpeg;
    evict();
    return jpeg;
  }

  // Remembers that decoding the file as `stamp` describes it failed, in
  // place of what was remembered for the key; the oldest failure goes when
  // there are too many. Under the lock; all or nothing, as `insert`.
  void remember(const Key& key, const Stamp& stamp, const std::string& error) {
    std::list<Key> node{key};
    std::string text = error;
    forget(key);
    failures.emplace(key, Failure{stamp, std::move(text), node.begin()});
    failure_recency.splice(failure_recency.begin(), node);
    if (failures.size() > kRememberedFailures) forget(failure_recency.back());
  }

  void forget(const Key& key) {
    const auto known = failures.find(key);
    if (known == failures.end()) return;
    failure_recency.erase(known->second.recency);
    failures.erase(known);
  }

  // Least recently used first, until the total fits the capacity.
  void evict() {
    while (total > capacity) {
      const auto victim = entries.find(recency.back());
      total -= victim->second.weight;
      entries.erase(victim);
      recency.pop_back();
    }
  }
};

namespace {

// Preview pixels are allocated on the decoding thread and freed on whichever
// thread evicts them. After the first such free, glibc raises its mmap
// threshold to that size, so later buffers come from per-thread heaps where
// freed space stays resident: a cull pass held some 300 MB more than its
// cache and working set. A fixed threshold keeps every buffer of 1 MiB and
// more in a mapping of its own, returned to the system when freed.
void return_large_buffers_to_the_system() {
#if defined(__GLIBC__)
  static const bool once = [] { return mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1; }();
  (void)once;
#endif
}

}  // namespace

uint32_t preview_weight(const Preview& preview) {
  if (!preview.pixels) return 0;
  const uint64_t bytes = uint64_t{preview.pixels->width} * preview.pixels->height * 3;
  return bytes > 0xFFFF'FFFFull ? 0xFFFF'FFFFu : static_cast<uint32_t>(bytes);
}

PreviewStore::PreviewStore(uint64_t capacity_bytes) : PreviewStore(capacity_bytes, decode::decode_preview) {}

PreviewStore::PreviewStore(uint64_t capacity_bytes, Decoder decoder) : m_state(std::make_shared<State>()) {
  return_large_buffers_to_the_system();
  m_state->capacity = capacity_bytes;
  m_state->decoder = std::move(decoder);
}

quorvane::Result<Preview> PreviewStore::get_or_decode(const PhotoMeta& photo, PreviewSize size) const {
  State& s = *m_state;
  Key key = key_of(photo, size);
  // The file as this call found it, once looked at: looked at outside the
  // lock, then the store is asked again (at most twice in all).
  bool looked = false;
  std::optional<Stamp> stamp;
  std::shared_ptr<Flight> flight;
  while (!flight) {
    {
      std::unique_lock lock(s.mutex);
      if (const auto hit = s.entries.find(key); hit != s.entries.end()) {
        s.recency.splice(s.recency.begin(), s.recency, hit->second.recency);
        return hit->second.preview;
      }
      if (const auto running = s.flights.find(key); running != s.flights.end()) {
        const std::shared_ptr<Flight> other = running->second;
        ++s.waiting;
        other->done.wait(lock, [&] { return other->ended; });
        --s.waiting;
        return answer(*other);
      }
      const auto known = s.failures.find(key);
      if (known != s.failures.end() && looked && stamp == known->second.stamp) {
        // The file the decode failed on, unchanged: it would fail again.
        s.failure_recency.splice(s.failure_recency.begin(), s.failure_recency, known->second.recency);
        return failed_with(known->second.error);
      }
      if (known == s.failures.end() || looked) {
        s.forget(key);
        flight = std::make_shared<Flight>();
        s.flights.emplace(key, flight);
      }
    }
    // Looked at before the decode reads the file: a change made meanwhile
    // leaves the remembered stamp behind the file's.
    if (!looked) {
      stamp = stamp_of(key.path);
      looked = true;
    }
  }

  // The decode runs outside the lock. Nothing from here to the end of the
  // flight may throw: whatever happens, the waiters wake with an answer.
  std::optional<quorvane::Result<Preview>> result;
  // A decoder that threw instead of answering said nothing about the file.
  bool answered = false;
  try {
    result.emplace(s.decoder(PhotoMeta(photo), size));
    answered = true;
  } catch (const std::exception& e) {
    try {
      result.emplace(quorvane::fail(std::string("decode: ") + e.what()));
    } catch (...) {
      // Out of memory for the text as well: the flight ends without one.
    }
  } catch (...) {
    try {
      result.emplace(quorvane::fail("decode: failed"));
    } catch (...) {
    }
  }

  {
    std::lock_guard lock(s.mutex);
    try {
      if (result && *result) {
        s.insert(key, **result);
      } else if (answered && stamp && fails_while_unchanged(result->error())) {
        s.remember(key, *stamp, result->error().message);
      }
    } catch (...) {
      // Out of memory while bookkeeping: answer the preview uncached, or the
      // failure unremembered.
    }
    // Stored (or not) and the flight ended in one step: no window in which a
    // new caller finds neither and decodes the key a second time.
    s.flights.erase(key);
    flight->result = std::move(result);
    flight->ended = true;
    flight->done.notify_all();
  }
  return answer(*flight);
}

quorvane::Result<Jpeg> PreviewStore::get_or_encode(const PhotoMeta& photo, PreviewSize size) const {
  if (Jpeg kept = cached_jpeg(photo, size)) return kept;
  const auto preview = get_or_decode(photo, size);
  if (!preview) return tl::unexpected(preview.error());
  if (!preview->pixels) return quorvane::fail("jpeg encode: no pixels");
  // Encoded outside the lock; a caller that encodes the same preview at the
  // same time costs one encode more, and both answer the bytes kept first.
  auto bytes = encode::encode_jpeg(*preview->pixels, kServedQuality);
  if (!bytes) return tl::unexpected(bytes.error());
  try {
    Jpeg jpeg = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
    State& s = *m_state;
    std::lock_guard lock(s.mutex);
    return s.attach(key_of(photo, size), *preview, std::move(jpeg));
  } catch (const std::bad_alloc&) {
    return quorvane::fail("jpeg encode: out of memory");
  }
}

Jpeg PreviewStore::cached_jpeg(const PhotoMeta& photo, PreviewSize size) const {
  const Key key = key_of(photo, size);
  State& s = *m_state;
  std::lock_guard lock(s.mutex);
  const auto hit = s.entries.find(key);
  if (hit == s.entries.end() || !hit->second.jpeg) return nullptr;
  s.recency.splice(s.recency.begin(), s.recency, hit->second.recency);
  return hit->second.jpeg;
}

bool PreviewStore::contains(const PhotoMeta& photo, PreviewSize size) const {
  const Key key = key_of(photo, size);
  std::lock_guard lock(m_state->mutex);
  return m_state->entries.contains(key);
}

bool PreviewStore::contains_jpeg(const PhotoMeta& photo, PreviewSize size) const {
  const Key key = key_of(photo, size);
  std::lock_guard lock(m_state->mutex);
  const auto hit = m_state->entries.find(key);
  return hit != m_state->entries.end() && hit->second.jpeg != nullptr;
}

uint64_t PreviewStore::weight() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->total;
}

#if QUORVANE_TEST_BUILD
size_t PreviewStore::waiting() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->waiting;
}
#endif

}  // namespace quorvane_cull_engine::preview::cache
