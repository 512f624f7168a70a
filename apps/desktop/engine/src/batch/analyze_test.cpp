#include "quorvane_cull_engine/batch/analyze.h"

#include <gtest/gtest.h>

#include "detectors/testing/load_jpeg.h"

namespace quorvane_cull_engine::analyze {
namespace {

using preview::RgbImage;

RgbImage solid(uint32_t w, uint32_t h, uint8_t v) {
  return RgbImage{w, h, std::vector<uint8_t>(size_t{w} * h * 3, v)};
}

// A 100 × 1 strip of mid grey with `dark` pixels at luma `dark_value` and
// `bright` pixels at `bright_value`.
RgbImage strip(int dark, uint8_t dark_value, int bright, uint8_t bright_value) {
  RgbImage image = solid(100, 1, 128);
  for (int i = 0; i < dark; ++i) std::fill_n(image.data.begin() + i * 3, 3, dark_value);
  for (int i = 0; i < bright; ++i) std::fill_n(image.data.begin() + (99 - i) * 3, 3, bright_value);
  return image;
}

TEST(WorkingSize, LongEdgeAtMost640) {
  struct Case {
    uint32_t w, h, want_w, want_h;
  };
  const Case cases[] = {
      {640, 427, 640, 427}, {641, 427, 640, 426},  {1600, 1067, 640, 427},
      {1067, 1600, 427, 640}, {10000, 5, 640, 1}, {8, 8, 8, 8},
  };
  Analyzer analyzer;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(working_size(c.w, c.h), std::pair(c.want_w, c.want_h));
  }
  EXPECT_EQ(analyzer.analyze(solid(641, 427, 90)).work_size, std::pair(640u, 426u));
  EXPECT_EQ(analyzer.analyze(solid(10000, 5, 90)).work_size, std::pair(640u, 1u));
}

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
    EXPECT_EQ(analyzer.analyze(c.image).clipped, c.want);
  }
}

TEST(Analyze, BlackStandInForAnUndecodablePreview) {
  Analyzer analyzer;
  const PhotoAnalysis a = analyzer.analyze(solid(8, 8, 0));
  EXPECT_EQ(a.sharpness, 0.0);
  EXPECT_EQ(a.soft, 1.0);
  EXPECT_EQ(a.clipped, 1.0);
  EXPECT_EQ(a.phash, (detectors::duplicate::PHash{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Analyze, UniformGreyIsSoftAndUnclipped) {
  Analyzer analyzer;
  const PhotoAnalysis a = analyzer.analyze(solid(300, 200, 128));
  EXPECT_EQ(a.sharpness, 0.0);
  EXPECT_EQ(a.soft, 1.0);
  EXPECT_FALSE(a.clipped);
}

TEST(Analyze, EmptyImageHasNoSoftScoreOrClipping) {
  Analyzer analyzer;
  const PhotoAnalysis a = analyzer.analyze(RgbImage{});
  EXPECT_EQ(a.sharpness, 0.0);
  EXPECT_FALSE(a.soft);
  EXPECT_FALSE(a.clipped);
}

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

TEST(Analyze, BurstFramesHashAlikeAndUnlikeOtherScenes) {
  Analyzer analyzer;
  std::vector<detectors::duplicate::PHash> burst;
  for (int i = 1; i <= 5; ++i) {
    auto image = test_support::load_jpeg(test_support::fixture("burst/burst-" + std::to_string(i) + ".jpg"));
    ASSERT_TRUE(image) << image.error().message;
    const PhotoAnalysis a = analyzer.analyze(*image);
    EXPECT_FALSE(a.soft) << "burst-" << i << " sharpness " << a.sharpness;
    burst.push_back(a.phash);
  }
  for (const auto& h : burst) {
    EXPECT_LT(detectors::duplicate::hamming(h, burst.front()), detectors::duplicate::kDuplicateBelowBits);
  }
  auto other = test_support::load_jpeg(test_support::fixture("sharpness/sharp.jpg"));
  ASSERT_TRUE(other);
  EXPECT_GE(detectors::duplicate::hamming(analyzer.analyze(*other).phash, burst.front()),
            detectors::duplicate::kDuplicateBelowBits);
}

}  // namespace
}  // namespace quorvane_cull_engine::analyze
