#include "quorvane_cull_engine/preview/cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/allocation_failures.h"
#include "support/jpeg_size.h"
#include "support/waiting.h"

namespace qp = quorvane_cull_engine::preview;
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

TEST(PreviewStore, DecodesAFailingPhotoAgainOnEveryRequest) {
  struct Case {
    const char* name;
    bool throws;
    const char* want;
  };
  const Case cases[] = {{"error", false, "no embedded preview"}, {"exception", true, "decode: broken"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> calls{0};
    const qp::PreviewStore store(1 << 20, [&](const qp::PhotoMeta&, qp::PreviewSize) -> quorvane::Result<qp::Preview> {
      ++calls;
      if (c.throws) throw std::runtime_error("broken");
      return quorvane::fail("no embedded preview");
    });
    for (int i = 0; i < 3; ++i) {
      const auto got = store.get_or_decode(photo("a"), qp::kThumb);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.want);
      EXPECT_FALSE(store.contains(photo("a"), qp::kThumb));
    }
    EXPECT_EQ(calls, 3);
  }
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
