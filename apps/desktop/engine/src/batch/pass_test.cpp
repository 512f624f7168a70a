/*
 * Runs whole passes over fixture photos and checks flags, groups and progress calls together. Most
 * tests replace the preview cache with load_preview, which reads the JPEG directly, so a missing
 * file is enough to play an undecodable photo. The last test goes through a real scan and
 * PreviewStore instead. Further tests make the callbacks throw or declare the pass stale, to show
 * that the first is contained and the second ends the pass with an error.
 */
#include "quorvane_cull_engine/batch/pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "detectors/testing/load_jpeg.h"
#include "quorvane_cull_engine/preview/meta.h"
#include "support/fixtures.h"

namespace quorvane_cull_engine::batch {
namespace {

using preview::PhotoMeta;

// Only the path is filled in, so these photos have no capture time unless a test sets one, and
// without times they cannot form a burst.
std::vector<PhotoMeta> folder(std::initializer_list<const char*> files) {
  std::vector<PhotoMeta> photos;
  for (const char* f : files) {
    PhotoMeta m;
    m.path = test_support::fixture(f);
    photos.push_back(m);
  }
  return photos;
}

// Stands in for the preview cache: the fixtures are all below display size.
quorvane::Result<preview::Preview> load_preview(const PhotoMeta& meta) {
  auto image = test_support::load_jpeg(meta.path);
  if (!image) return quorvane::fail(image.error().message);
  // The image is not scaled, so the source size of the preview is simply that of its pixels.
  const uint32_t w = image->width;
  const uint32_t h = image->height;
  return preview::Preview{std::make_shared<const preview::RgbImage>(std::move(*image)), w, h};
}

// Records every progress call.
struct Events {
  // Workers report at the same time, so appending to the vector needs the lock.
  std::mutex lock;
  std::vector<std::pair<size_t, size_t>> seen;

  // The returned callback keeps a pointer to this object, which must therefore outlive the pass.
  Progress callback() {
    return [this](size_t done, size_t total) {
      std::lock_guard guard(lock);
      seen.emplace_back(done, total);
    };
  }
};

// Each case is a small folder with the flag and duplicate group expected for each photo, in input
// order.
TEST(RunPass, FixtureFolders) {
  constexpr auto none = std::nullopt;
  struct Expect {
    Flag flag;
    std::optional<size_t> duplicate_group;
  };
  struct Case {
    const char* name;
    std::vector<PhotoMeta> photos;
    std::vector<Expect> want;
  };
  // In the last case both missing files are measured as the same black square, so they share
  // duplicate group 0 although another photo lies between them. Their flag is still Soft, which
  // ranks above Duplicate.
  const Case cases[] = {
      {"a lone sharp photo", folder({"sharpness/sharp.jpg"}), {{Flag::None, none}}},
      {"burst frames without capture times group by hash",
       folder({"burst/burst-1.jpg", "burst/burst-2.jpg", "burst/burst-3.jpg", "burst/burst-4.jpg",
               "burst/burst-5.jpg"}),
       {{Flag::Duplicate, 0}, {Flag::Duplicate, 0}, {Flag::Duplicate, 0}, {Flag::Duplicate, 0},
        {Flag::Duplicate, 0}}},
      {"closed eyes take precedence over the duplicate",
       folder({"faces/astronaut-eyes-open.jpg", "faces/astronaut-one-eye-closed-synthetic.jpg",
               "faces/astronaut-both-eyes-closed-synthetic.jpg"}),
       {{Flag::Duplicate, 0}, {Flag::Duplicate, 0}, {Flag::EyesClosed, 0}}},
      {"soft, clipped, and two that cannot be decoded",
       folder({"sharpness/blurred.jpg", "missing-1.jpg", "exposure/overexposed.jpg",
               "missing-2.jpg"}),
       {{Flag::Soft, none}, {Flag::Soft, 0}, {Flag::Exposure, none}, {Flag::Soft, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Events events;
    auto results = run_pass(c.photos, load_preview, events.callback());
    ASSERT_TRUE(results) << results.error().message;
    ASSERT_EQ(results->size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      SCOPED_TRACE(c.photos[i].path.filename().string());
      EXPECT_EQ((*results)[i].flag, c.want[i].flag) << "sharpness " << (*results)[i].sharpness;
      EXPECT_EQ((*results)[i].duplicate_group, c.want[i].duplicate_group);
      // None of these photos has a capture time, so even the burst frames are grouped as
      // duplicates only.
      EXPECT_EQ((*results)[i].burst_group, none);
    }

    // n + 2 events: (0, n), each done count 1..n once, then (n, n).
    const size_t n = c.photos.size();
    // Checked with ASSERT because the lines below index into the events up to n + 1.
    ASSERT_EQ(events.seen.size(), n + 2);
    EXPECT_EQ(events.seen.front(), std::pair(size_t{0}, n));
    EXPECT_EQ(events.seen.back(), std::pair(n, n));
    std::vector<size_t> middle;
    for (size_t i = 1; i <= n; ++i) {
      EXPECT_EQ(events.seen[i].second, n);
      middle.push_back(events.seen[i].first);
    }
    // Sorted first, since workers may deliver their counts in any order; only the first and last
    // events have a fixed place.
    std::sort(middle.begin(), middle.end());
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(middle[i], i + 1);
  }
}

// The score of a soft photo is its degree of softness, so sharpness 0 gives the full 1.0.
TEST(RunPass, UndecodablePhotoScoresZeroQuality) {
  const auto photos = folder({"missing.jpg"});
  auto results = run_pass(photos, load_preview, nullptr);
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0].flag, Flag::Soft);
  EXPECT_EQ((*results)[0].score, 1.0);
  EXPECT_EQ((*results)[0].sharpness, 0.0);
}

TEST(RunPass, FaceSharpnessAndBurstsFromCaptureTimes) {
  // The astronaut's face is judged by itself; timed frames 1 s apart form a
  // burst whose number follows the duplicate group's.
  auto photos = folder({"faces/astronaut-eyes-open.jpg", "sharpness/sharp.jpg", "exposure/normal.jpg"});
  // The first photo lies 1000 s before the others and stays alone; the other two are 1 s apart and
  // form the burst.
  photos[0].capture_time = 1000.0;
  photos[1].capture_time = 2000.0;
  photos[2].capture_time = 2001.0;
  auto results = run_pass(photos, load_preview, nullptr, PassOptions{2, {}});
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0].flag, Flag::None);
  EXPECT_EQ((*results)[0].burst_group, std::nullopt);
  // Burst numbers start after the duplicate groups, and as there are none here the burst gets 0.
  EXPECT_EQ((*results)[1].burst_group, 0u);
  EXPECT_EQ((*results)[2].burst_group, 0u);
  EXPECT_EQ((*results)[1].flag, Flag::None);
}

// Both photos end up Soft for different reasons, and the sharpness tells them apart: exactly 0 for
// the one whose source threw, above 0 for the blurred one that was really measured.
TEST(RunPass, FailuresOfTheCallbacksStayInside) {
  const auto photos = folder({"sharpness/sharp.jpg", "sharpness/blurred.jpg"});
  auto throwing_source = [](const PhotoMeta& m) -> quorvane::Result<preview::Preview> {
    if (m.path.filename() == "sharp.jpg") throw std::runtime_error("decoder crashed");
    return load_preview(m);
  };
  // Throws on every call, including the opening one made before any worker starts.
  auto throwing_progress = [](size_t, size_t) { throw std::runtime_error("page gone"); };
  auto results = run_pass(photos, throwing_source, throwing_progress);
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0].flag, Flag::Soft);
  EXPECT_EQ((*results)[0].sharpness, 0.0);
  EXPECT_EQ((*results)[1].flag, Flag::Soft);
  EXPECT_GT((*results)[1].sharpness, 0.0);
}

TEST(RunPass, StopsWhenNoLongerCurrent) {
  std::vector<PhotoMeta> photos = folder({"sharpness/sharp.jpg"});
  // Forty copies of one photo leave plenty of work undone when the pass is stopped.
  photos.resize(40, photos.front());
  std::atomic<int> asked{0};
  PassOptions options;
  options.threads = 2;
  // Says yes to the first four calls and no from the fifth on. The counter is atomic because both
  // workers ask.
  options.still_current = [&] { return ++asked < 5; };
  Events events;
  auto results = run_pass(photos, load_preview, events.callback(), options);
  ASSERT_FALSE(results);
  EXPECT_EQ(results.error().message, kStale);
  // At most four photos get past the check, so with the opening call there are at most 5 events
  // against 40 photos.
  EXPECT_LT(events.seen.size(), photos.size()) << "the remaining photos were skipped";
  // The closing call with the full count belongs to a finished pass and must not appear here.
  EXPECT_NE(events.seen.back(), std::pair(photos.size(), photos.size()));
}

// With no photos the opening and closing calls still come, both as (0, 0), and an empty list
// counts as success.
TEST(RunPass, EmptyFolder) {
  Events events;
  auto results = run_pass({}, load_preview, events.callback());
  ASSERT_TRUE(results);
  EXPECT_TRUE(results->empty());
  EXPECT_EQ(events.seen, (std::vector<std::pair<size_t, size_t>>{{0, 0}, {0, 0}}));
}

TEST(RunPass, ScannedFolderThroughThePreviewCache) {
  // A shoot as the session sees it: scanned, sorted, and decoded through the
  // cache, with RAW files that carry capture times and one that is broken.
  quorvane_test::TempDir dir;
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "burst-" + std::to_string(i) + ".jpg";
    std::filesystem::copy_file(test_support::fixture("burst/" + name), dir / name);
  }
  std::filesystem::copy_file(test_support::fixture("sharpness/sharp.jpg"), dir / "sharp.jpg");
  std::filesystem::copy_file(quorvane_test::shared_fixture("raw/fujifilm-s5pro.raf"), dir / "fujifilm.raf");
  std::filesystem::copy_file(quorvane_test::shared_fixture("raw/canon-eos350d.dng"), dir / "canon.dng");
  // The name promises a RAW file but the content is plain text, so the scan lists it and decoding
  // fails.
  quorvane_test::write_file(dir / "broken.nef", "not a raw file");

  const std::vector<PhotoMeta> photos = preview::scan(dir.path());
  // Five burst frames, one sharp JPEG, two readable RAW files and the broken one.
  ASSERT_EQ(photos.size(), 9u);
  const preview::PreviewStore store(805'306'368);
  Events events;
  auto results = run_pass(photos, store, events.callback());
  ASSERT_TRUE(results) << results.error().message;
  ASSERT_EQ(results->size(), photos.size());
  EXPECT_EQ(events.seen.size(), photos.size() + 2);

  // Photos are recognised by name, so the checks do not depend on the order in which the scan
  // returns them.
  for (size_t i = 0; i < photos.size(); ++i) {
    const std::string name = photos[i].path.filename().string();
    SCOPED_TRACE(name);
    const CullResult& r = (*results)[i];
    if (name.starts_with("burst-")) {
      EXPECT_EQ(r.flag, Flag::Duplicate);
      EXPECT_EQ(r.duplicate_group, 0u);
    } else if (name == "broken.nef") {
      EXPECT_EQ(r.flag, Flag::Soft);
      EXPECT_EQ(r.sharpness, 0.0);
    } else {
      EXPECT_EQ(r.flag, Flag::None) << "sharpness " << r.sharpness;
      EXPECT_EQ(r.duplicate_group, std::nullopt);
    }
    // Bursts come from capture times alone, so frames that merely look alike must not form one
    // here.
    EXPECT_EQ(r.burst_group, std::nullopt);
    // Decoded previews stay in the session's cache for the viewer.
    EXPECT_EQ(store.contains(photos[i], preview::kDisplay), name != "broken.nef");
  }
}

}  // namespace
}  // namespace quorvane_cull_engine::batch
