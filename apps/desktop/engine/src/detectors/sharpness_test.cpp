#include "quorvane_cull_engine/detectors/sharpness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane_cull_engine::detectors::sharpness {
namespace {

GrayImage grey(uint32_t w, uint32_t h, std::vector<uint8_t> data) { return {w, h, std::move(data)}; }

TEST(Variance, LaplacianWithMirroredEdges) {
  struct Case {
    const char* name;
    GrayImage image;
    double want;
  };
  const Case cases[] = {
      {"empty", grey(0, 0, {}), 0.0},
      {"zero height", grey(4, 0, {}), 0.0},
      {"one pixel", grey(1, 1, {200}), 0.0},
      {"uniform", grey(3, 2, std::vector<uint8_t>(6, 77)), 0.0},
      // Row [0 10 0]: the edges read their inner neighbour twice, so the
      // Laplacian is [20 -20 20] and the population variance 3200 / 9.
      {"one row", grey(3, 1, {0, 10, 0}), 3200.0 / 9.0},
      // The same values as a column: a one-pixel-wide image gets nothing from
      // its horizontal neighbours, which are the pixel itself.
      {"one column", grey(1, 3, {0, 10, 0}), 3200.0 / 9.0},
      // A lone bright pixel in a 3 × 3 field: the centre gives −36; each edge
      // midpoint sees it twice (once mirrored), 18; corners 0. Mean 4, so the
      // variance is (40² + 4·14² + 4·4²) / 9.
      {"impulse", grey(3, 3, {0, 0, 0, 0, 9, 0, 0, 0, 0}), (1600.0 + 4 * 196.0 + 4 * 16.0) / 9.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(variance(c.image), c.want);
  }
}

TEST(SoftScore, ThresholdAt22) {
  struct Case {
    double sharpness;
    std::optional<double> want;
  };
  const Case cases[] = {
      {0.0, 1.0},
      {11.0, 0.5},
      {std::nextafter(22.0, 0.0), 1.0 - std::nextafter(22.0, 0.0) / 22.0},
      {22.0, std::nullopt},
      {3000.0, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sharpness);
    const auto got = soft_score(c.sharpness);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.want);
      EXPECT_GT(*got, 0.0);
    }
  }
}

}  // namespace
}  // namespace quorvane_cull_engine::detectors::sharpness
