/*
 * Checks resize_lanczos3 on synthetic pictures whose right answer is known without a reference
 * image. Each test builds its source with image_of, resizes it and reads the result as tightly
 * packed RGB bytes, three per pixel, row by row. Flat colours pin the exact size and weights, a
 * step and a ramp pin position and brightness, and bad requests must come back as an error.
 */
#include "resample.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace qp = quorvane_cull_engine::preview;
using qp::resample::resize_lanczos3;

namespace {

// `value` is a plain function pointer, so a lambda passed here cannot capture.
qp::RgbImage image_of(uint32_t w, uint32_t h, uint8_t (*value)(uint32_t x, uint32_t y, int c)) {
  qp::RgbImage image{w, h, std::vector<uint8_t>(size_t{w} * h * 3)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) image.data[(size_t{y} * w + x) * 3 + size_t(c)] = value(x, y, c);
  return image;
}

TEST(ResizeLanczos3, GivesExactSizesAndKeepsFlatColour) {
  struct Case {
    uint32_t w, h, tw, th;
  };
  // Heights are rounded to keep the proportions where they can be: 1080 * 256 / 1620 = 170.67
  // gives 171. The others reach a single row or column, or leave the width unchanged.
  const Case cases[] = {{1620, 1080, 256, 171}, {1620, 1080, 1600, 1067}, {8000, 10, 256, 1},
                        {10, 8000, 1, 256},     {300, 200, 300, 100},     {7, 5, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th);
    const auto src = image_of(c.w, c.h, [](uint32_t, uint32_t, int ch) { return uint8_t(40 + 90 * ch); });
    const auto got = resize_lanczos3(src, c.tw, c.th);
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_EQ(got->width, c.tw);
    ASSERT_EQ(got->height, c.th);
    ASSERT_EQ(got->data.size(), size_t{c.tw} * c.th * 3);
    // Normalised weights: a flat picture stays exactly flat, edges included.
    for (size_t i = 0; i < got->data.size(); ++i) ASSERT_EQ(got->data[i], 40 + 90 * (i % 3)) << i;
  }
}

TEST(ResizeLanczos3, KeepsEdgesInPlaceAndMeansEqual) {
  // Left half black, right half white, and a vertical ramp in green.
  const auto src = image_of(400, 300, [](uint32_t x, uint32_t y, int c) {
    return c == 1 ? uint8_t(y * 255 / 299) : uint8_t(x < 200 ? 0 : 255);
  });
  const auto got = resize_lanczos3(src, 100, 75);
  ASSERT_TRUE(got);
  const auto at = [&](uint32_t x, uint32_t y, int c) { return int(got->data[(size_t{y} * 100 + x) * 3 + size_t(c)]); };
  EXPECT_EQ(at(10, 40, 0), 0);
  EXPECT_EQ(at(89, 40, 0), 255);
  // At 4:1 the edge at source column 200 falls at 50. Column 46 is centred on source 186 and the
  // kernel reaches 3 * 4 = 12 columns each way, so it sees black only and no ringing.
  EXPECT_EQ(at(46, 40, 2), 0);  // the edge stays where it was, not mirrored
  EXPECT_EQ(at(54, 40, 2), 255);
  EXPECT_LE(at(0, 0, 1), 2);
  EXPECT_GE(at(0, 74, 1), 253);
  for (uint32_t y = 1; y < 75; ++y) EXPECT_GE(at(30, y, 1), at(30, y - 1, 1));  // the ramp stays a ramp
  long long sum_src = 0, sum_got = 0;
  // Starting at 1 in steps of 3 sums green alone, the ramp.
  for (size_t i = 1; i < src.data.size(); i += 3) sum_src += src.data[i];
  for (size_t i = 1; i < got->data.size(); i += 3) sum_got += got->data[i];
  EXPECT_NEAR(double(sum_got) / (100 * 75), double(sum_src) / (400 * 300), 1.0);
}

TEST(ResizeLanczos3, RefusesEnlargingAndBrokenImages) {
  const auto src = image_of(10, 10, [](uint32_t, uint32_t, int) { return uint8_t(0); });
  EXPECT_FALSE(resize_lanczos3(src, 11, 10));
  EXPECT_FALSE(resize_lanczos3(src, 0, 5));
  // 10 x 10 needs 300 bytes; 7 must be refused, not read past.
  EXPECT_FALSE(resize_lanczos3(qp::RgbImage{10, 10, std::vector<uint8_t>(7)}, 5, 5));
}

}  // namespace
