/*
 * Checks the analysis of single photos in three layers. Synthetic images with known luma pin the
 * working size, the clipping thresholds and the values of flat or empty images. Fixture photos
 * then show that the soft and clipped verdicts fall on the right side for real pictures. The last
 * test decodes a larger set of photos and compares their hashes pair by pair, since the duplicate
 * grouping depends on the distances between photos and not on a single hash.
 */
#include "quorvane_cull_engine/batch/analyze.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "detectors/testing/load_jpeg.h"
#include "quorvane_cull_engine/preview/decode.h"

namespace quorvane_cull_engine::analyze {
namespace {

using preview::RgbImage;

// All three channels get the same value, so a test can name a pixel by its luma. Widening to
// size_t before multiplying keeps the byte count from wrapping at 32 bits.
RgbImage solid(uint32_t w, uint32_t h, uint8_t v) {
  return RgbImage{w, h, std::vector<uint8_t>(size_t{w} * h * 3, v)};
}

// A 100 × 1 strip of mid grey with `dark` pixels at luma `dark_value` and
// `bright` pixels at `bright_value`.
RgbImage strip(int dark, uint8_t dark_value, int bright, uint8_t bright_value) {
  // With 100 pixels each one is exactly 1 %, and the base value 128 counts as neither dark nor
  // bright.
  RgbImage image = solid(100, 1, 128);
  for (int i = 0; i < dark; ++i) std::fill_n(image.data.begin() + i * 3, 3, dark_value);
  // Bright pixels are laid from the right end and dark ones from the left, so the runs stay apart
  // as long as both counts together are at most 100.
  for (int i = 0; i < bright; ++i) std::fill_n(image.data.begin() + (99 - i) * 3, 3, bright_value);
  return image;
}

// Covers the limit from both sides, landscape and portrait, and the one-pixel minimum.
TEST(WorkingSize, LongEdgeAtMost640) {
  struct Case {
    uint32_t w, h, want_w, want_h;
  };
  // The short side is rounded to the nearest pixel: 641 × 427 scales by 640/641, which gives
  // 426.33 and so 426, while 1600 × 1067 scales by 0.4, which gives 426.8 and so 427.
  const Case cases[] = {
      {640, 427, 640, 427}, {641, 427, 640, 426},  {1600, 1067, 640, 427},
      {1067, 1600, 427, 640}, {10000, 5, 640, 1}, {8, 8, 8, 8},
  };
  Analyzer analyzer;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(working_size(c.w, c.h), std::pair(c.want_w, c.want_h));
  }
  // Going through the analyzer as well shows that the image really was resized to the computed
  // size, since work_size is read from the image that was measured.
  EXPECT_EQ(analyzer.analyze(solid(641, 427, 90)).work_size, std::pair(640u, 426u));
  EXPECT_EQ(analyzer.analyze(solid(10000, 5, 90)).work_size, std::pair(640u, 1u));
}

// Each threshold is tested with the last value that counts and the first that does not, both for
// the luma of a pixel and for the share of pixels.
TEST(Clipped, LargerSideFromThirtyFivePercent) {
  struct Case {
    const char* name;
    RgbImage image;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"35 % at luma 5", strip(35, 5, 0, 0), 0.35},
      {"35 % at luma 6 is not dark", strip(35, 6, 0, 0), std::nullopt},
      {"34 % dark", strip(34, 0, 0, 0), std::nullopt},
      {"35 % at luma 250", strip(0, 0, 35, 250), 0.35},
      {"35 % at luma 249 is not bright", strip(0, 0, 35, 249), std::nullopt},
      {"30 % dark and 30 % bright are not added", strip(30, 0, 30, 255), std::nullopt},
      {"the larger side counts", strip(40, 0, 30, 255), 0.40},
  };
  Analyzer analyzer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact comparison works here: 35.0 / 100.0 rounds to the same double as the literal 0.35.
    EXPECT_EQ(analyzer.analyze(c.image).clipped, c.want);
  }
}

// The pass measures a photo it cannot decode as this 8 × 8 black image, so these values decide how
// such a photo is flagged.
TEST(Analyze, BlackStandInForAnUndecodablePreview) {
  Analyzer analyzer;
  const PhotoAnalysis a = analyzer.analyze(solid(8, 8, 0));
  EXPECT_EQ(a.sharpness, 0.0);
  EXPECT_EQ(a.soft, 1.0);
  EXPECT_EQ(a.clipped, 1.0);
  // A flat image hashes to all ones, so any two undecodable photos have distance 0.
  EXPECT_EQ(a.phash, (detectors::duplicate::PHash{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// No edges means sharpness 0 and a full soft score, yet 128 lies between the dark and bright
// limits, so being flat alone must not count as clipped.
TEST(Analyze, UniformGreyIsSoftAndUnclipped) {
  Analyzer analyzer;
  const PhotoAnalysis a = analyzer.analyze(solid(300, 200, 128));
  EXPECT_EQ(a.sharpness, 0.0);
  EXPECT_EQ(a.soft, 1.0);
  EXPECT_FALSE(a.clipped);
}

// With no pixels there is nothing to judge: the soft score and the clipped share must stay empty,
// although sharpness still reads 0.
TEST(Analyze, EmptyImageHasNoSoftScoreOrClipping) {
  Analyzer analyzer;
  const PhotoAnalysis a = analyzer.analyze(RgbImage{});
  EXPECT_EQ(a.sharpness, 0.0);
  EXPECT_FALSE(a.soft);
  EXPECT_FALSE(a.clipped);
}

// Only the presence of a score is compared, so small changes in the measured values do not break
// the test; the sharpness is printed to show how far off a wrong verdict was.
TEST(Analyze, FixturePhotos) {
  struct Case {
    const char* file;
    bool soft;
    bool clipped;
  };
  const Case cases[] = {
      {"sharpness/sharp.jpg", false, false},
      {"sharpness/soft-mild.jpg", false, false},
      {"sharpness/blurred.jpg", true, false},
      {"exposure/normal.jpg", false, false},
      {"exposure/overexposed.jpg", false, true},
      // Too few pixels clipped, but too flat to pass as sharp.
      {"exposure/underexposed.jpg", true, false},
  };
  Analyzer analyzer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto image = test_support::load_jpeg(test_support::fixture(c.file));
    ASSERT_TRUE(image) << image.error().message;
    const PhotoAnalysis a = analyzer.analyze(*image);
    EXPECT_EQ(a.soft.has_value(), c.soft) << "sharpness " << a.sharpness;
    EXPECT_EQ(a.clipped.has_value(), c.clipped);
    EXPECT_EQ(a.work_size, std::pair(640u, 426u));
  }
}

// Every frame of the burst must pass as sharp, or it would be flagged soft before its duplicate
// group is looked at.
TEST(Analyze, BurstFramesAreNotSoft) {
  Analyzer analyzer;
  for (int i = 1; i <= 5; ++i) {
    auto image = test_support::load_jpeg(test_support::fixture("burst/burst-" + std::to_string(i) + ".jpg"));
    ASSERT_TRUE(image) << image.error().message;
    const PhotoAnalysis a = analyzer.analyze(*image);
    EXPECT_FALSE(a.soft) << "burst-" << i << " sharpness " << a.sharpness;
  }
}

// Real photos, hashed as the suggestion pass hashes them (display preview,
// then analysis). Photos of different scenes must stay more than 6 bits
// apart; frames of one burst, and blur variants of one frame, within 6.
// The page's samples are crops of the shared samples: a crop shares its
// original's scene but need not hash alike.
TEST(Analyze, HashesKeepUnrelatedPhotosApartAndBurstsTogether) {
  // The scene decides which pairs must stay apart, and the mark which pairs must hash alike.
  struct Photo {
    std::filesystem::path path;
    std::string scene;
    const char* together;  // photos with the same mark must hash within 6 bits
  };
  const auto shared = [](const char* name) {
    return std::filesystem::path(QUORVANE_SHARED_DIR) / "fixtures" / name;
  };
  const auto page = [](const char* name) {
    return std::filesystem::path(QUORVANE_SOURCE_DIR) / "apps/desktop/web/public/samples" / name;
  };
  std::vector<Photo> photos = {
      {shared("samples/autumn-meadow.jpg"), "meadow", nullptr},
      {shared("samples/balloons.jpg"), "bulbs", nullptr},
      {shared("samples/bridge.jpg"), "sky", nullptr},
      {shared("samples/candles.jpg"), "sunset", nullptr},
      {shared("samples/chairs.jpg"), "cafe", nullptr},
      {shared("samples/confetti.jpg"), "brushes", nullptr},
      {shared("samples/dandelions.jpg"), "dandelions", nullptr},
      {shared("samples/dogs-at-window.jpg"), "dogs", nullptr},
      {shared("samples/dragonfly.jpg"), "leaves", nullptr},
      {shared("samples/elopement.jpg"), "mountains", nullptr},
      {shared("samples/fig.jpg"), "fig", nullptr},
      {shared("samples/forest-stream.jpg"), "stream", nullptr},
      {shared("samples/nuthatch.jpg"), "bird", nullptr},
      {page("aisle.jpg"), "stream", nullptr},
      {page("balloons.jpg"), "bulbs", nullptr},
      {page("bands.jpg"), "sky", nullptr},
      {page("candles.jpg"), "sunset", nullptr},
      {page("chairs.jpg"), "cafe", nullptr},
      {page("confetti.jpg"), "brushes", nullptr},
      {page("elopement.jpg"), "mountains", nullptr},
      {page("hands.jpg"), "dogs", nullptr},
      {page("lakeside.jpg"), "bird", nullptr},
      {page("palms.jpg"), "leaves", nullptr},
      {page("rings.jpg"), "fig", nullptr},
      {page("tables.jpg"), "meadow", nullptr},
      {page("veil.jpg"), "dandelions", nullptr},
      {shared("jpeg/sharpness/sharp.jpg"), "stream", "stream frame"},
      {shared("jpeg/sharpness/soft-mild.jpg"), "stream", "stream frame"},
      {shared("jpeg/sharpness/blurred.jpg"), "stream", "stream frame"},
      {shared("jpeg/exposure/normal.jpg"), "meadow", nullptr},
      {shared("jpeg/faces/astronaut-eyes-open.jpg"), "astronaut", "astronaut"},
      {shared("jpeg/faces/astronaut-both-eyes-closed-synthetic.jpg"), "astronaut", "astronaut"},
      {shared("jpeg/orientation/orientation-1.jpg"), "rocket", nullptr},
  };
  for (int i = 1; i <= 5; ++i) {
    // The temporary string lives until the end of this full expression, so the pointer from
    // c_str() is still valid while the path is built.
    photos.push_back({shared(("jpeg/burst/burst-" + std::to_string(i) + ".jpg").c_str()), "fig", "burst"});
  }

  Analyzer analyzer;
  std::vector<detectors::duplicate::PHash> hashes;
  for (const Photo& p : photos) {
    // Only the path is set, so the file is treated as not RAW and with orientation 1.
    preview::PhotoMeta meta;
    meta.path = p.path;
    const auto made = preview::decode_preview(meta, preview::kDisplay);
    // Stopping at the first failure keeps hashes and photos aligned by index for the comparison
    // below.
    ASSERT_TRUE(made) << p.path << ": " << made.error().message;
    hashes.push_back(analyzer.analyze(*made->pixels).phash);
  }
  for (size_t i = 0; i < photos.size(); ++i) {
    // Starting at i + 1 visits each pair once and never compares a photo with itself.
    for (size_t j = i + 1; j < photos.size(); ++j) {
      const Photo& a = photos[i];
      const Photo& b = photos[j];
      SCOPED_TRACE(a.path.filename().string() + " and " + b.path.filename().string());
      const int distance = detectors::duplicate::hamming(hashes[i], hashes[j]);
      // Pairs of one scene without a shared mark fall through unchecked. Marks are compared as
      // text, because equal string literals need not share an address.
      if (a.scene != b.scene) {
        EXPECT_GE(distance, detectors::duplicate::kDuplicateBelowBits);
      } else if (a.together != nullptr && b.together != nullptr && std::string_view(a.together) == b.together) {
        EXPECT_LT(distance, detectors::duplicate::kDuplicateBelowBits);
      }
    }
  }
}

}  // namespace
}  // namespace quorvane_cull_engine::analyze
