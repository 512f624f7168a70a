/*
 * Checks the decoding, overlap, suppression and letterbox arithmetic on hand-made numbers, without
 * a model or the runtime. Grid supplies the raw arrays for decode, and box makes the faces for
 * nms. The expectations are worked out for the real kScoreThreshold and kNmsThreshold, so changing
 * either constant means working the cases out again.
 */
#include "quorvane_cull_engine/face/yunet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane_cull_engine::face::yunet {
namespace {

// The stride-32 grid (20 × 20 cells) with every cell silent but the given ones.
struct Grid {
  // With objectness at 1 everywhere, a cell's class value alone decides whether it gives a face;
  // at 0 the score is 0. The zeroed box values describe a box one stride wide and high.
  std::vector<float> cls = std::vector<float>(400, 0.0f);
  std::vector<float> obj = std::vector<float>(400, 1.0f);
  std::vector<float> bbox = std::vector<float>(1600, 0.0f);
  std::vector<float> kps = std::vector<float>(4000, 0.0f);

  StrideOutputs outputs() const { return {cls, obj, bbox, kps}; }
};

// Landmarks are left out because nms reads only the box and the score.
Face box(float x1, float y1, float x2, float y2, float score) {
  Face f;
  f.bbox = {x1, y1, x2, y2};
  f.score = score;
  return f;
}

TEST(Decode, ScoreThresholdAndGeometry) {
  struct Case {
    const char* name;
    float cls, obj;
    bool face;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The score is the square root of class times objectness: 0.9 and 0.5 give 0.67, above 0.6,
  // while 0.9 and 0.3 give 0.52. Without clamping, 4.0 and 0.1 would reach 0.63 and pass; clamped
  // they give 0.32.
  const Case cases[] = {
      {"score exactly 0.6", 0.36f, 1.0f, true},
      {"score 0.59", 0.59f * 0.59f, 1.0f, false},
      {"geometric mean of class and objectness", 0.9f, 0.5f, true},
      {"a strong class with weak objectness", 0.9f, 0.3f, false},
      {"values above 1 are clamped", 4.0f, 0.1f, false},
      {"class not a number", nan, 1.0f, false},
      {"objectness not a number", 1.0f, nan, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g;
    g.cls[0] = c.cls;
    g.obj[0] = c.obj;
    std::vector<Face> faces;
    decode(32, g.outputs(), 1.0f, kScoreThreshold, faces);
    EXPECT_EQ(faces.size(), c.face ? 1u : 0u);
  }
}

TEST(Decode, CellOffsetsStridesAndLetterboxScale) {
  Grid g;
  const size_t cell = 2 * 20 + 3;  // row 2, column 3
  g.cls[cell] = 1.0f;
  g.bbox[cell * 4 + 0] = 0.5f;
  g.bbox[cell * 4 + 1] = 0.25f;
  g.bbox[cell * 4 + 2] = std::log(2.0f);
  g.bbox[cell * 4 + 3] = 0.0f;
  // Index 2 is the x of landmark 1: (1 + 3) × 32 = 128. Landmark 0 keeps zero offsets and so sits
  // on the cell's corner, (96, 64).
  g.kps[cell * 10 + 2] = 1.0f;  // landmark 1 one stride right of the cell
  std::vector<Face> faces;
  decode(32, g.outputs(), 0.4f, kScoreThreshold, faces);  // a 1600-pixel preview
  ASSERT_EQ(faces.size(), 1u);
  const Face& f = faces[0];
  // Centre (3.5 × 32, 2.25 × 32) = (112, 72), size 64 × 32, all × 2.5.
  EXPECT_FLOAT_EQ(f.bbox[0], 80.0f * 2.5f);
  EXPECT_FLOAT_EQ(f.bbox[1], 56.0f * 2.5f);
  EXPECT_FLOAT_EQ(f.bbox[2], 144.0f * 2.5f);
  EXPECT_FLOAT_EQ(f.bbox[3], 88.0f * 2.5f);
  EXPECT_FLOAT_EQ(f.landmarks[0][0], 96.0f * 2.5f);
  EXPECT_FLOAT_EQ(f.landmarks[0][1], 64.0f * 2.5f);
  EXPECT_FLOAT_EQ(f.landmarks[1][0], 128.0f * 2.5f);
  EXPECT_FLOAT_EQ(f.score, 1.0f);
}

TEST(Decode, BrokenOutputs) {
  Grid g;
  g.cls[5] = 1.0f;
  g.bbox[5 * 4 + 2] = 200.0f;  // e^200 overflows: the box is not finite
  // A sound cell after the broken one shows that decoding carries on past a dropped face.
  g.cls[7] = 1.0f;
  std::vector<Face> faces;
  decode(32, g.outputs(), 1.0f, kScoreThreshold, faces);
  EXPECT_EQ(faces.size(), 1u) << "the overflowing box is no face";

  // A short objectness output counts as 1; short boxes stop the decoding.
  g = Grid{};
  g.cls[0] = 0.7f;
  g.cls[10] = 0.7f;
  g.obj.clear();
  // Room for five boxes limits decoding to cells 0 to 4, so cell 10 is not reached although its
  // score, the root of 0.7 or about 0.84, would pass.
  g.bbox.resize(4 * 5);
  faces.clear();
  decode(32, g.outputs(), 1.0f, kScoreThreshold, faces);
  EXPECT_EQ(faces.size(), 1u);
}

TEST(Iou, OverlapOverUnion) {
  struct Case {
    const char* name;
    std::array<float, 4> a, b;
    float want;
  };
  // In the half overlap the boxes share 5 × 10 = 50, and the union is 100 + 100 - 50 = 150. The
  // empty boxes have no union to divide by.
  const Case cases[] = {
      {"same box", {0, 0, 10, 10}, {0, 0, 10, 10}, 1.0f},
      {"disjoint", {0, 0, 10, 10}, {20, 20, 30, 30}, 0.0f},
      {"half overlap", {0, 0, 10, 10}, {5, 0, 15, 10}, 50.0f / 150.0f},
      {"empty boxes", {0, 0, 0, 0}, {5, 5, 5, 5}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(iou(c.a, c.b), c.want);
  }
}

TEST(Nms, SuppressesAboveThresholdKeepsScoreOrder) {
  // Two 13 × 10 boxes 7 apart overlap by 60 of a 200 union: exactly 0.3.
  const Face high = box(0, 0, 13, 10, 0.9f);
  const Face at_threshold = box(7, 0, 20, 10, 0.8f);
  ASSERT_FLOAT_EQ(iou(high.bbox, at_threshold.bbox), 0.3f);
  // The lower score goes in first, so the order checked below comes from the sort. Both survive
  // because only an overlap strictly above the threshold suppresses.
  auto kept = nms({at_threshold, high}, kNmsThreshold);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].score, 0.9f) << "highest score first";

  // 70 / 190 is about 0.37, above the threshold, and the higher score makes `high` the one that
  // goes.
  const Face above = box(6, 0, 19, 10, 0.95f);  // overlaps `high` by 70 / 190
  kept = nms({high, above}, kNmsThreshold);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].score, 0.95f);

  // Equal scores keep the input order.
  kept = nms({box(0, 0, 1, 1, 0.7f), box(50, 50, 60, 60, 0.7f)}, kNmsThreshold);
  // The boxes lie apart, so both are kept and only the stability of the sort decides which is
  // first.
  EXPECT_EQ(kept[0].bbox[0], 0.0f);
}

TEST(Letterbox, LongEdgeBecomes640) {
  struct Case {
    uint32_t w, h, want_w, want_h;
  };
  // The cases cover shrinking with rounding (426.8 to 427), enlarging by 1.6, a square, and a
  // short edge of 0.48 raised to 1.
  const Case cases[] = {
      {1600, 1067, 640, 427}, {400, 300, 640, 480}, {512, 512, 640, 640}, {4000, 3, 640, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(letterbox_size(c.w, c.h), std::pair(c.want_w, c.want_h));
  }
}

}  // namespace
}  // namespace quorvane_cull_engine::face::yunet
