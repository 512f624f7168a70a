// Cache, prefetcher and session swaps hammered from many threads at once.
// Built a second time with ThreadSanitizer (see tests/tsan), where it is the
// check that no data race hides in the store, the pool or their teardown.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "quorvane_cull_engine/preview/cache.h"
#include "quorvane_cull_engine/preview/decode.h"
#include "quorvane_cull_engine/preview/prefetch.h"
#include "raw_fixture.h"
#include "support/fixtures.h"

namespace qp = quorvane_cull_engine::preview;

namespace {

struct Session {
  std::shared_ptr<const std::vector<qp::PhotoMeta>> photos;
  qp::Prefetcher prefetcher;
  qp::PreviewStore store;
};

std::shared_ptr<const std::vector<qp::PhotoMeta>> folder(const quorvane_test::TempDir& dir) {
  auto photos = std::make_shared<std::vector<qp::PhotoMeta>>();
  for (int i = 0; i < 24; ++i) {
    qp::PhotoMeta p;
    if (i % 6 == 5) {
      p.path = dir / ("broken-" + std::to_string(i) + ".jpg");  // never decodes: never cached
      quorvane_test::write_file(p.path, "not a jpeg");
      // Left as it is for a while: its failure is remembered, and answered from there.
      std::filesystem::last_write_time(p.path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    } else if (i % 6 == 4) {
      p.path = dir / ("raw-" + std::to_string(i) + ".dng");
      p.is_raw = true;
      p.orientation = static_cast<uint16_t>(1 + i % 8);
      quorvane_test::write_file(p.path, quorvane_fixture::make_raw(
                                            {.dng = true, .ifd0_jpeg = quorvane_fixture::card_jpeg(160, 120),
                                             .sub_ifd_jpegs = {quorvane_fixture::card_jpeg(400 + i, 300)}}));
    } else {
      p.path = dir / ("photo-" + std::to_string(i) + ".jpg");
      quorvane_test::write_file(p.path, quorvane_fixture::card_jpeg(300 + 7 * i, 200 + 3 * i));
    }
    photos->push_back(p);
  }
  return photos;
}

std::unique_ptr<Session> open_session(std::shared_ptr<const std::vector<qp::PhotoMeta>> photos, uint64_t capacity) {
  qp::PreviewStore store(capacity);
  auto prefetcher = qp::Prefetcher::create(photos, store, {qp::PreviewSize::display(200), qp::PreviewSize::thumb(64), 3, 1, 8, 4}, 4);
  if (!prefetcher) return nullptr;
  auto session = std::make_unique<Session>(Session{photos, std::move(*prefetcher), store});
  session->prefetcher.focus(0);
  return session;
}

TEST(PreviewStress, ReadersPrefetchersAndSessionSwapsShareTheStoreSafely) {
  quorvane_test::TempDir dir;
  const auto photos = folder(dir);
  // Small enough that eviction runs all the time.
  constexpr uint64_t kCapacity = 400'000;

  std::mutex session_mutex;
  std::unique_ptr<Session> session = open_session(photos, kCapacity);
  ASSERT_NE(session, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> decoded{0};
  std::atomic<int> failed{0};

  // Readers behave like the preview handler and the analysis pass: take
  // handles under the lock, decode outside it.
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      while (!stop) {
        std::shared_ptr<const std::vector<qp::PhotoMeta>> list;
        std::optional<qp::PreviewStore> store;
        {
          std::lock_guard lock(session_mutex);
          list = session->photos;
          store = session->store;
        }
        const auto& photo = (*list)[random() % list->size()];
        const qp::PreviewSize size = random() % 2 ? qp::PreviewSize::thumb(64) : qp::PreviewSize::display(200);
        const auto got = store->get_or_decode(photo, size);
        if (got) {
          EXPECT_LE(std::max(got->pixels->width, got->pixels->height), size.limit);
          ++decoded;
        } else {
          ++failed;
        }
        (void)store->contains(photo, size);
      }
    });
  }

  // The page moves the focus while folders are opened again and again; each
  // old session is dropped outside the lock while its jobs are still running.
  std::mt19937 random(99);
  for (int round = 0; round < 40; ++round) {
    for (int move = 0; move < 20; ++move) {
      std::lock_guard lock(session_mutex);
      session->prefetcher.focus(random() % (photos->size() + 3));
    }
    auto next = open_session(photos, kCapacity);
    ASSERT_NE(next, nullptr);
    std::unique_ptr<Session> old;
    {
      std::lock_guard lock(session_mutex);
      old = std::exchange(session, std::move(next));
    }
    old.reset();
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  session.reset();
  EXPECT_GT(decoded, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
