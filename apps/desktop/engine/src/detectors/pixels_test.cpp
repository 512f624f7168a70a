/*
 * Checks the pixel helpers on small synthetic images whose results can be worked out by hand: grey
 * conversion, rectangle clipping and resizing. The resize tests rely on properties that hold
 * whatever the filter's exact weights, such as a flat image staying flat, and reuse one Resizer
 * across calls of different sizes.
 */
#include "quorvane_cull_engine/detectors/pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane_cull_engine::detectors {
namespace {

RgbImage solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  RgbImage image{w, h, std::vector<uint8_t>(size_t{w} * h * 3)};
  for (size_t i = 0; i < image.data.size(); i += 3) {
    image.data[i] = r;
    image.data[i + 1] = g;
    image.data[i + 2] = b;
  }
  return image;
}

TEST(Luma, WeightsAndNeutralGreys) {
  struct Case {
    uint8_t r, g, b, want;
  };
  // The weights add up to 10000, so a neutral grey comes back exactly. The division truncates:
  // pure green gives 7152 × 255 / 10000 = 182.376, hence 182.
  const Case cases[] = {
      {0, 0, 0, 0},     {255, 255, 255, 255}, {5, 5, 5, 5},   {6, 6, 6, 6},
      {249, 249, 249, 249}, {250, 250, 250, 250}, {255, 0, 0, 54}, {0, 255, 0, 182},
      {0, 0, 255, 18},
  };
  for (const Case& c : cases) {
    // The casts print the channels as numbers; a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << int{c.r} << "," << int{c.g} << "," << int{c.b});
    EXPECT_EQ(luma(solid(1, 1, c.r, c.g, c.b)).data.at(0), c.want);
  }
}

TEST(ClipRect, TruncatesClipsAndRaisesToOnePixel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float l, t, r, b;
    Rect want;
  };
  // Edges are clamped before the one-pixel minimum applies. Left of the image both x edges become
  // 0 and one column remains; right of it the left edge becomes 100, where no column is left, so
  // the result is empty.
  const Case cases[] = {
      {"inside, truncated", 10.7f, 20.2f, 30.9f, 40.5f, {10, 20, 20, 20}},
      {"margin clipped at the edges", -5.f, -5.f, 200.f, 150.f, {0, 0, 100, 80}},
      {"degenerate raised to one pixel", 50.f, 50.f, 40.f, 50.f, {50, 50, 1, 1}},
      {"right of the image is empty", 130.f, 10.f, 170.f, 30.f, {0, 0, 0, 0}},
      {"below the image is empty", 10.f, 90.f, 30.f, 120.f, {0, 0, 0, 0}},
      {"left of the image keeps one column", -40.f, 10.f, -20.f, 30.f, {0, 10, 1, 20}},
      {"not a number is empty", nan, 10.f, 30.f, 30.f, {0, 0, 0, 0}},
      {"infinite spans the image", -inf, -inf, inf, inf, {0, 0, 100, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect got = clip_rect(c.l, c.t, c.r, c.b, 100, 80);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.width, c.want.width);
    EXPECT_EQ(got.height, c.want.height);
  }
}

TEST(Resizer, EveryFilterKeepsAUniformImageUniform) {
  Resizer resizer;
  // Sides that are not multiples of 8 or 16 send leftover rows and bytes through the plain loops
  // as well as the SSE2 ones.
  const RgbImage grey = solid(97, 61, 120, 40, 200);
  for (Filter f : {Filter::Box, Filter::Triangle, Filter::Lanczos3}) {
    // The first two sizes shrink the height, so rows are reduced before columns; 300 × 200
    // enlarges it and runs the passes in the other order.
    for (auto [w, h] : {std::pair{16u, 16u}, std::pair{640u, 1u}, std::pair{300u, 200u}}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(f) << " " << w << "x" << h);
      const RgbImage out = resizer.resize(grey, w, h, f);
      ASSERT_EQ(out.width, w);
      ASSERT_EQ(out.height, h);
      for (size_t i = 0; i < out.data.size(); i += 3) {
        ASSERT_EQ(out.data[i], 120);
        ASSERT_EQ(out.data[i + 1], 40);
        ASSERT_EQ(out.data[i + 2], 200);
      }
    }
  }
}

TEST(Resizer, BoxReductionAveragesEverySourcePixel) {
  // Alternating 0/255 columns halved: each output pixel averages one pair.
  GrayImage stripes{8, 2, {}};
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 8; ++x) stripes.data.push_back(x % 2 ? 255 : 0);
  }
  Resizer resizer;
  const GrayImage out = resizer.resize(stripes, 4, 1, Filter::Box);
  // The mean 127.5 lies exactly between two bytes, and the half added before the shift rounds it
  // up to 128.
  for (uint8_t v : out.data) EXPECT_EQ(v, 128);
}

TEST(Resizer, SameSizeIsTheIdentity) {
  GrayImage ramp{5, 3, {}};
  for (uint8_t v = 0; v < 15; ++v) ramp.data.push_back(static_cast<uint8_t>(v * 17));
  Resizer resizer;
  for (Filter f : {Filter::Box, Filter::Triangle, Filter::Lanczos3}) {
    // An unchanged size is copied without filtering, so even Lanczos3 must return the same bytes.
    EXPECT_EQ(resizer.resize(ramp, 5, 3, f).data, ramp.data);
  }
}

}  // namespace
}  // namespace quorvane_cull_engine::detectors
