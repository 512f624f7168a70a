#include "quorvane_cull_engine/preview/cache.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "quorvane_cull_engine/preview/decode.h"
#include "raw_fixture.h"
#include "support/allocation_failures.h"
#include "support/fixtures.h"
#include "support/jpeg_size.h"
#include "support/own_process.h"
#include "support/waiting.h"

namespace fs = std::filesystem;
namespace qp = quorvane_cull_engine::preview;
using namespace std::chrono_literals;
using quorvane_test::eventually;
using quorvane_test::jpeg_size;
using quorvane_test::Gate;
using quorvane_test::t_allocation_failed;
using quorvane_test::t_allocations_left;

namespace {

qp::PhotoMeta photo(const std::string& path) {
  qp::PhotoMeta p;
  p.path = path;
  return p;
}

qp::Preview preview_of(uint32_t width, uint32_t height) {
  qp::Preview p;
  p.pixels = std::make_shared<const qp::RgbImage>(
      qp::RgbImage{width, height, std::vector<uint8_t>(size_t{width} * height * 3)});
  p.width = width;
  p.height = height;
  return p;
}

// A decoder that counts its calls and answers a 10 x 10 preview (300 bytes).
struct Counting {
  std::atomic<int> calls{0};
  qp::cache::Decoder decoder() {
    return [this](const qp::PhotoMeta&, qp::PreviewSize) -> quorvane::Result<qp::Preview> {
      ++calls;
      return preview_of(10, 10);
    };
  }
};

TEST(PreviewWeight, CountsPixelBytesUpToTheCap) {
  struct Case {
    uint32_t w;
    uint32_t h;
    uint32_t want;
  };
  const Case cases[] = {{1600, 1067, 5'121'600}, {256, 171, 131'328}, {40000, 40000, 0xFFFF'FFFFu}, {0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    qp::Preview p;
    p.pixels = std::make_shared<const qp::RgbImage>(qp::RgbImage{c.w, c.h, {}});  // size only
    EXPECT_EQ(qp::cache::preview_weight(p), c.want);
  }
  EXPECT_EQ(qp::cache::preview_weight(qp::Preview{}), 0u);
}

TEST(PreviewStore, KeysByPathAndLimitOnly) {
  Counting counting;
  const qp::PreviewStore store(1 << 20, counting.decoder());
  const auto a = photo("/f/a.cr2");
  ASSERT_TRUE(store.get_or_decode(a, qp::PreviewSize::thumb(256)));
  EXPECT_TRUE(store.contains(a, qp::PreviewSize::display(256)));  // the kind is no part of the key
  EXPECT_FALSE(store.contains(a, qp::kDisplay));
  EXPECT_FALSE(store.contains(a, qp::PreviewSize::full()));
  EXPECT_FALSE(store.contains(photo("/f/b.cr2"), qp::kThumb));
  ASSERT_TRUE(store.get_or_decode(a, qp::PreviewSize::display(256)));
  EXPECT_EQ(counting.calls, 1);
  ASSERT_TRUE(store.get_or_decode(a, qp::PreviewSize::full()));
  ASSERT_TRUE(store.get_or_decode(a, qp::PreviewSize::thumb(0)));  // limit 0 shares the full-size key
  EXPECT_EQ(counting.calls, 2);
  const qp::PreviewStore copy = store;  // handles share one cache
  EXPECT_TRUE(copy.contains(a, qp::PreviewSize::full()));
  EXPECT_EQ(copy.weight(), 600u);
}

TEST(PreviewStore, EvictsLeastRecentlyUsedByBytes) {
  struct Case {
    const char* name;
    bool touch_a;     // a get of "a" before "d" arrives
    bool contains_a;  // a presence check of "a" instead: no use
    const char* evicted;
  };
  const Case cases[] = {
      {"oldest goes", false, false, "a"},
      {"a get renews", true, false, "b"},
      {"a presence check does not", false, true, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Counting counting;
    const qp::PreviewStore store(900, counting.decoder());  // room for three 300-byte previews
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(store.get_or_decode(photo(name), qp::kThumb));
    if (c.touch_a) {
      ASSERT_TRUE(store.get_or_decode(photo("a"), qp::kThumb));
    }
    if (c.contains_a) {
      EXPECT_TRUE(store.contains(photo("a"), qp::kThumb));
    }
    ASSERT_TRUE(store.get_or_decode(photo("d"), qp::kThumb));
    EXPECT_EQ(store.weight(), 900u);
    for (const char* name : {"a", "b", "c", "d"}) {
      EXPECT_EQ(store.contains(photo(name), qp::kThumb), std::string_view(name) != c.evicted) << name;
    }
  }
}

TEST(PreviewStore, AnswersButDoesNotKeepAPreviewHeavierThanItsCapacity) {
  const qp::PreviewStore store(100, [](const qp::PhotoMeta&, qp::PreviewSize) -> quorvane::Result<qp::Preview> {
    return preview_of(10, 10);
  });
  const auto got = store.get_or_decode(photo("a"), qp::kThumb);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->pixels->width, 10u);
  EXPECT_FALSE(store.contains(photo("a"), qp::kThumb));
  EXPECT_EQ(store.weight(), 0u);
}

TEST(PreviewStore, AnAllocationFailureWhileStoringLeavesTheCacheWhole) {
  // Long paths, so that every copy of a key allocates too.
  const auto long_photo = [](char c) { return photo("/shoot/a-long-folder-name/" + std::string(24, c) + ".cr2"); };
  // Fails the n-th allocation after the decode, for every n until one call
  // goes through without a failure: each bookkeeping step fails once.
  for (long n = 0;; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " after the decode fails");
    bool armed = true;  // only the first decode
    const qp::PreviewStore store(900, [&](const qp::PhotoMeta&, qp::PreviewSize) -> quorvane::Result<qp::Preview> {
      auto made = preview_of(10, 10);  // 300 bytes: room for three
      t_allocation_failed = false;
      if (std::exchange(armed, false)) t_allocations_left = n;
      return made;
    });
    const auto got = store.get_or_decode(long_photo('a'), qp::kThumb);
    const bool failed = t_allocation_failed;
    t_allocations_left = -1;
    ASSERT_TRUE(got);  // answered, cached or not
    EXPECT_EQ(store.weight(), store.contains(long_photo('a'), qp::kThumb) ? 300u : 0u);
    // Four more previews evict whatever the failed insert left behind.
    for (char c : {'b', 'c', 'd', 'e'}) ASSERT_TRUE(store.get_or_decode(long_photo(c), qp::kThumb));
    EXPECT_EQ(store.weight(), 900u);
    EXPECT_FALSE(store.contains(long_photo('a'), qp::kThumb));
    EXPECT_FALSE(store.contains(long_photo('b'), qp::kThumb));
    if (!failed) {
      EXPECT_GT(n, 2);  // the failures above did reach the bookkeeping
      break;
    }
  }
}

TEST(PreviewStore, KeepsTheServedJpegBesideThePixelsAndWeighsIt) {
  std::atomic<int> calls{0};
  const auto decoder = [&](const qp::PhotoMeta&, qp::PreviewSize) -> quorvane::Result<qp::Preview> {
    ++calls;
    return preview_of(40, 30);  // 3,600 bytes of pixels
  };
  const qp::PreviewStore store(7300, decoder);  // room for two previews' pixels
  const auto a = photo("a");
  const auto b = photo("b");

  const auto jpeg = store.get_or_encode(a, qp::kThumb);
  ASSERT_TRUE(jpeg) << jpeg.error().message;
  EXPECT_EQ(jpeg_size(**jpeg), std::pair(40, 30));
  const uint64_t bytes = (*jpeg)->size();
  EXPECT_GT(bytes, 100u);
  EXPECT_EQ(store.weight(), 3600 + bytes);
  EXPECT_TRUE(store.contains_jpeg(a, qp::kThumb));
  EXPECT_EQ(store.cached_jpeg(a, qp::kThumb), *jpeg);
  EXPECT_EQ(*store.get_or_encode(a, qp::kThumb), *jpeg);  // encoded once
  EXPECT_EQ(calls, 1);

  // Pixels alone carry no bytes until asked for.
  ASSERT_TRUE(store.get_or_decode(b, qp::kThumb));
  EXPECT_FALSE(store.contains_jpeg(b, qp::kThumb));
  EXPECT_EQ(store.cached_jpeg(b, qp::kThumb), nullptr);
  EXPECT_FALSE(store.contains(a, qp::kThumb));  // a's bytes pushed the total past the capacity
  EXPECT_EQ(store.weight(), 3600u);

  // The bytes count towards eviction: encoding b's pushes out the pixels of c.
  ASSERT_TRUE(store.get_or_decode(photo("c"), qp::kThumb));
  ASSERT_TRUE(store.get_or_encode(b, qp::kThumb));
  EXPECT_TRUE(store.contains_jpeg(b, qp::kThumb));
  EXPECT_FALSE(store.contains(photo("c"), qp::kThumb));
  EXPECT_EQ(store.weight(), 3600 + (*store.cached_jpeg(b, qp::kThumb)).size());
  EXPECT_EQ(calls, 3);

  // Too heavy to keep, or not decodable: answered as such, nothing kept.
  const qp::PreviewStore small(100, decoder);
  const auto uncached = small.get_or_encode(a, qp::kThumb);
  ASSERT_TRUE(uncached);
  EXPECT_EQ(jpeg_size(**uncached), std::pair(40, 30));
  EXPECT_EQ(small.weight(), 0u);
  const qp::PreviewStore failing(1 << 20, [](const qp::PhotoMeta&, qp::PreviewSize) -> quorvane::Result<qp::Preview> {
    return quorvane::fail("no embedded preview");
  });
  const auto failed = failing.get_or_encode(a, qp::kThumb);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no embedded preview");
}

TEST(PreviewStore, ConcurrentEncodersAllAnswerTheBytesKept) {
  Gate gate;
  const qp::PreviewStore store(1 << 20, [&](const qp::PhotoMeta&, qp::PreviewSize) -> quorvane::Result<qp::Preview> {
    gate.wait();
    return preview_of(64, 48);
  });
  constexpr int kThreads = 6;
  std::vector<qp::cache::Jpeg> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      if (auto jpeg = store.get_or_encode(photo("same"), qp::kDisplay)) got[t] = *jpeg;
    });
  }
  gate.open();
  for (auto& thread : threads) thread.join();
  ASSERT_NE(got[0], nullptr);
  for (const auto& jpeg : got) EXPECT_EQ(jpeg, got[0]);
  EXPECT_EQ(store.cached_jpeg(photo("same"), qp::kDisplay), got[0]);
  EXPECT_EQ(store.weight(), 64u * 48u * 3u + got[0]->size());
}

// Sets the file's modification time to now + `offset`.
void date(const fs::path& path, std::chrono::seconds offset) {
  fs::last_write_time(path, fs::file_time_type::clock::now() + offset);
}

// A JPEG file cut short, as a card still being copied leaves it, dated an
// hour back: a file that has been left as it is for a while.
struct CutFile {
  std::vector<uint8_t> whole = quorvane_fixture::card_jpeg(64, 48);
  size_t copied = whole.size() * 6 / 10;

  std::span<const uint8_t> head() const { return {whole.data(), copied}; }
  std::span<const uint8_t> rest() const { return {whole.data() + copied, whole.size() - copied}; }
  void write(const fs::path& path) const {
    quorvane_test::write_file(path, head());
    date(path, -1h);
  }
};

void append(const fs::path& path, std::span<const uint8_t> bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The real decoder, counted.
struct CountingDecoder {
  std::atomic<int> calls{0};
  qp::cache::Decoder decoder() {
    return [this](const qp::PhotoMeta& photo, qp::PreviewSize size) {
      ++calls;
      return qp::decode_preview(photo, size);
    };
  }
};

TEST(PreviewStore, DecodesAFailedFileAgainOnlyOnceItHasChanged) {
  const CutFile cut;
  using Change = std::function<void(const fs::path&)>;
  struct Case {
    const char* name;
    Change change;  // made between the second request and the third
    int decodes;    // after four requests
    bool pictured;  // the last two answer the picture
    qp::cache::Decoder decoder = nullptr;  // the real one, counted, when null
  };
  const auto completed = [&](const fs::path& file) { append(file, cut.rest()); };
  const Case cases[] = {
      {"left as it is", [](const fs::path&) {}, 1, false},
      {"the copy completed", completed, 2, true},
      {"the copy completed and dated as its source", [&](const fs::path& file) {
         const auto dated = fs::last_write_time(file);
         completed(file);
         fs::last_write_time(file, dated);
       }, 2, true},
      {"another file put in its place, as large and as old", [&](const fs::path& file) {
         const fs::path other = file.parent_path() / "other.jpg";
         quorvane_test::write_file(other, cut.head());
         fs::last_write_time(other, fs::last_write_time(file));
         fs::rename(other, file);
       }, 2, false},
      {"its permissions changed", [](const fs::path& file) {
         fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
       }, 2, false},
      {"dated anew", [](const fs::path& file) { date(file, -2h); }, 2, false},
      {"removed", [](const fs::path& file) { fs::remove(file); }, 3, false},
      {"the decode ran short of memory", [](const fs::path&) {}, 4, false,
       [](const qp::PhotoMeta&, qp::PreviewSize) -> quorvane::Result<qp::Preview> {
         return quorvane::fail("decode: std::bad_alloc", std::make_error_code(std::errc::not_enough_memory));
       }},
      {"the decoder threw", [](const fs::path&) {}, 4, false,
       [](const qp::PhotoMeta&, qp::PreviewSize) -> quorvane::Result<qp::Preview> {
         throw std::runtime_error("broken");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorvane_test::TempDir dir;
    const auto file = photo((dir / "IMG_0002.jpg").string());
    cut.write(file.path);
    std::atomic<int> calls{0};
    const qp::PreviewStore store(1 << 20, [&](const qp::PhotoMeta& p, qp::PreviewSize size) {
      ++calls;
      return c.decoder ? c.decoder(p, size) : qp::decode_preview(p, size);
    });

    const auto first = store.get_or_decode(file, qp::kThumb);
    ASSERT_FALSE(first);
    const auto second = store.get_or_decode(file, qp::kThumb);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, first.error().message);
    c.change(file.path);
    for (int request = 3; request <= 4; ++request) {
      const auto got = store.get_or_decode(file, qp::kThumb);
      EXPECT_EQ(got.has_value(), c.pictured) << "request " << request;
      if (got) {
        EXPECT_EQ(got->pixels->width, 64u);
      }
    }
    EXPECT_EQ(calls, c.decodes);
  }
}

// A file that could not be opened says nothing of its bytes: here the
// process ran out of file descriptors, as a large folder scanned while the
// prefetcher runs can make it. Once descriptors are free again, the next
// request decodes the file, unchanged as it is.
TEST(PreviewStore, TriesAgainAFileTheSystemCouldNotOpen) {
  quorvane_test::TempDir dir;
  const auto card = quorvane_fixture::card_jpeg(320, 240);
  quorvane_test::write_file(dir / "IMG_0001.jpg", card);
  quorvane_test::write_file(dir / "IMG_0002.dng", quorvane_fixture::make_raw({.dng = true, .sub_ifd_jpegs = {card}}));
  const std::string too_many = std::make_error_code(std::errc::too_many_files_open).message();
  for (const char* name : {"IMG_0001.jpg", "IMG_0002.dng"}) {
    SCOPED_TRACE(name);
    const auto file = photo((dir / name).string());
    date(file.path, -1h);  // a stamp to remember a failure by
    // The limit is the process's own: lowered in a child, which ends with it.
    quorvane_test::expect_in_own_process([&]() -> std::string {
      const qp::PreviewStore store(1 << 20);
      rlimit saved{};
      if (::getrlimit(RLIMIT_NOFILE, &saved) != 0) return "getrlimit failed";
      // The lowest free descriptor as the limit: the next open fails.
      const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (lowest < 0) return "no descriptor to probe with";
      ::close(lowest);
      rlimit lowered = saved;
      lowered.rlim_cur = static_cast<rlim_t>(lowest);
      if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return "setrlimit failed";
      const auto refused = store.get_or_decode(file, qp::kThumb);
      ::setrlimit(RLIMIT_NOFILE, &saved);
      if (refused) return "decoded without a descriptor to open it with";
      if (!refused.error().message.ends_with(too_many)) return "failed otherwise: " + refused.error().message;
      const auto again = store.get_or_decode(file, qp::kThumb);
      if (!again) return "not tried again: " + again.error().message;
      if (again->pixels->width != 256) return "decoded at another size";
      return "";
    });
  }
}

// A write in the same tick of the file system's clock as a look at the file
// leaves its stamp as it was: a file that may still be being written gives no
// stamp to remember a failure by.
TEST(PreviewStore, RemembersNoFailureOfAFileModifiedJustNow) {
  const CutFile cut;
  quorvane_test::TempDir dir;
  const auto file = photo((dir / "IMG_0002.jpg").string());
  CountingDecoder counting;
  for (int attempt = 0;; ++attempt) {
    const qp::PreviewStore store(1 << 20, counting.decoder());
    counting.calls = 0;
    const auto written = std::chrono::steady_clock::now();
    quorvane_test::write_file(file.path, cut.head());
    ASSERT_FALSE(store.get_or_decode(file, qp::kThumb));
    ASSERT_FALSE(store.get_or_decode(file, qp::kThumb));
    // Only while both looks came within a second of the write is the file
    // "just modified" for both; a machine too busy for that tries again.
    if (std::chrono::steady_clock::now() - written < 1s) {
      EXPECT_EQ(counting.calls, 2);
      break;
    }
    ASSERT_LT(attempt, 100) << "never two requests within a second of a write";
  }
  // Dated far off now either way (a camera's clock set wrong), it has a stamp.
  for (const auto offset : {-24h, 24h}) {
    const qp::PreviewStore store(1 << 20, counting.decoder());
    counting.calls = 0;
    date(file.path, offset);
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(store.get_or_decode(file, qp::kThumb));
    EXPECT_EQ(counting.calls, 1) << offset.count() << " h";
  }
}

TEST(PreviewStore, RemembersABoundedNumberOfFailuresTheLeastRecentlyAskedForGoingFirst) {
  const CutFile cut;
  quorvane_test::TempDir dir;
  // Links to one file: as many paths, made before the file is dated (a new
  // link changes the file).
  constexpr size_t kPaths = qp::cache::kRememberedFailures + 1;
  cut.write(dir / "0.jpg");
  for (size_t i = 1; i < kPaths; ++i) fs::create_hard_link(dir / "0.jpg", dir / (std::to_string(i) + ".jpg"));
  date(dir / "0.jpg", -1h);
  const auto file = [&](size_t i) { return photo((dir / (std::to_string(i) + ".jpg")).string()); };
  std::atomic<int> calls{0};
  const qp::PreviewStore store(1 << 20, [&](const qp::PhotoMeta&, qp::PreviewSize) -> quorvane::Result<qp::Preview> {
    ++calls;
    return quorvane::fail("jpeg decode: Premature end of JPEG file");
  });
  for (size_t i = 0; i < kPaths - 1; ++i) ASSERT_FALSE(store.get_or_decode(file(i), qp::kThumb));
  ASSERT_EQ(calls, static_cast<int>(kPaths - 1));
  struct Step {
    size_t path;
    bool decoded;
  };
  // 0 asked for again, so 1 is the least recently asked for when one more comes.
  const Step steps[] = {{0, false}, {kPaths - 1, true}, {2, false}, {1, true}, {0, false}, {kPaths - 1, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "path " << step.path);
    const int before = calls;
    ASSERT_FALSE(store.get_or_decode(file(step.path), qp::kThumb));
    EXPECT_EQ(calls - before, step.decoded ? 1 : 0);
  }
}

TEST(PreviewStore, ManyCallersOfAFailedFileShareOneDecodeUntilItChanges) {
  const CutFile cut;
  quorvane_test::TempDir dir;
  const auto file = photo((dir / "IMG_0002.jpg").string());
  cut.write(file.path);
  CountingDecoder counting;
  const qp::PreviewStore store(1 << 20, counting.decoder());
  const auto ask_from_many_threads = [&] {
    constexpr int kThreads = 8;
    std::atomic<int> pictured{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 25; ++i) {
          if (store.get_or_decode(file, i % 2 ? qp::kThumb : qp::PreviewSize::display(256))) ++pictured;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    return pictured.load();
  };
  EXPECT_EQ(ask_from_many_threads(), 0);
  EXPECT_EQ(counting.calls, 1);  // display(256) shares the thumbnail's key
  const auto dated = fs::last_write_time(file.path);
  append(file.path, cut.rest());
  fs::last_write_time(file.path, dated);
  EXPECT_EQ(ask_from_many_threads(), 8 * 25);
  EXPECT_EQ(counting.calls, 2);
}

#if QUORVANE_TEST_BUILD

TEST(PreviewStore, ConcurrentCallersShareOneDecodeAndItsResult) {
  struct Case {
    const char* name;
    bool fails;
  };
  for (const auto& c : {Case{"preview", false}, Case{"error", true}}) {
    SCOPED_TRACE(c.name);
    Gate gate;
    std::atomic<int> calls{0};
    const qp::PreviewStore store(1 << 20, [&](const qp::PhotoMeta&, qp::PreviewSize) -> quorvane::Result<qp::Preview> {
      ++calls;
      gate.wait();
      if (c.fails) return quorvane::fail("open: Permission denied");
      return preview_of(4, 3);
    });
    constexpr int kThreads = 8;
    std::atomic<int> started{0};
    std::vector<quorvane::Result<qp::Preview>> results(kThreads, quorvane::fail("not run"));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ++started;
        results[t] = store.get_or_decode(photo("same"), qp::kDisplay);
      });
    }
    // Every caller but the decoding one asleep on the running decode.
    ASSERT_TRUE(eventually([&] { return store.waiting() == kThreads - 1; }));
    EXPECT_EQ(calls, 1);
    gate.open();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(calls, 1);
    for (const auto& r : results) {
      if (c.fails) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "open: Permission denied");
      } else {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->pixels, results[0]->pixels);  // the very same pixels
      }
    }
    EXPECT_EQ(store.contains(photo("same"), qp::kDisplay), !c.fails);
  }
}

// The decoding caller hands its result to the callers waiting on it. Even
// when that caller runs out of memory on the way, every waiter wakes with the
// decode's answer.
TEST(PreviewStore, WaitersWakeWhenTheDecodingCallerRunsOutOfMemory) {
  const std::string error = "open: " + std::string(100, 'x');  // long enough that a copy allocates
  Gate gate;
  std::atomic<bool> decoding{false};
  const qp::PreviewStore store(1 << 20, [&](const qp::PhotoMeta&, qp::PreviewSize) -> quorvane::Result<qp::Preview> {
    decoding = true;
    gate.wait();
    auto failed = quorvane::fail(error);
    t_allocations_left = 0;  // the decoding thread's next allocation fails
    return failed;
  });

  std::optional<quorvane::Result<qp::Preview>> first;
  std::thread decoder([&] {
    try {
      first = store.get_or_decode(photo("a"), qp::kThumb);
    } catch (...) {
      // An exception here is no answer; `first` stays empty.
    }
  });
  ASSERT_TRUE(eventually([&] { return decoding.load(); }));
  // The waiter gets a thread of its own that may outlive the test: if it is
  // never woken, the test fails instead of hanging.
  auto waited = std::make_shared<std::promise<quorvane::Result<qp::Preview>>>();
  auto answered = waited->get_future();
  std::thread([store, waited] { waited->set_value(store.get_or_decode(photo("a"), qp::kThumb)); }).detach();
  ASSERT_TRUE(eventually([&] { return store.waiting() == 1; }));
  gate.open();
  decoder.join();

  ASSERT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the waiter never woke";
  const auto second = answered.get();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, error);
  ASSERT_TRUE(first.has_value());
  ASSERT_FALSE(*first);
  EXPECT_EQ(first->error().message, "decode: out of memory");
  EXPECT_EQ(store.waiting(), 0u);
}

#endif  // QUORVANE_TEST_BUILD

}  // namespace
