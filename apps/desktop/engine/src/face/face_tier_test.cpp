/*
 * Checks the face path at two levels. The geometry helpers and the loading errors are tested with
 * hand-made faces, a synthetic image and junk bytes. The RealModels fixture then runs the embedded
 * models on JPEG fixtures, through the whole tier as well as through a separate detector and eye
 * classifier, because the tier reports only the larger of the two eye values.
 */
#include "quorvane_cull_engine/face/face_tier.h"

#include <gtest/gtest.h>

#include <cmath>

#include "detectors/testing/load_jpeg.h"
#include "face/models.h"
#include "face/ort_session.h"
#include "quorvane_cull_engine/detectors/pixels.h"

namespace quorvane_cull_engine::face {
namespace {

using preview::RgbImage;

RgbImage load(const char* file) {
  auto image = test_support::load_jpeg(test_support::fixture(file));
  // EXPECT and not ASSERT, since a fatal assertion cannot return from a function with a result.
  // The streamed error text is evaluated only when the check fails.
  EXPECT_TRUE(image) << image.error().message;
  return image ? *image : RgbImage{};
}

// The helpers under test read just the box and the first two landmarks; the score is a filler.
yunet::Face face_at(std::array<float, 4> bbox, std::array<float, 2> eye0, std::array<float, 2> eye1) {
  yunet::Face f;
  f.bbox = bbox;
  f.landmarks[0] = eye0;
  f.landmarks[1] = eye1;
  f.score = 0.9f;
  return f;
}

TEST(EyePatchSide, EyeDistanceOrQuarterBox) {
  // Frontal: eyes 100 apart, box 200 wide: 70 beats 50.
  EXPECT_FLOAT_EQ(eye_patch_side(face_at({0, 0, 200, 200}, {50, 80}, {150, 80})), 70.0f);
  // Seen from the side: eyes 20 apart, so the quarter box width counts.
  EXPECT_FLOAT_EQ(eye_patch_side(face_at({0, 0, 200, 200}, {90, 80}, {110, 80})), 50.0f);
}

TEST(FaceSharpness, CropStaysInsideTheImage) {
  // Left half black, right half white: the only edge is at x = 50.
  RgbImage image{100, 80, std::vector<uint8_t>(100 * 80 * 3, 0)};
  // Each pixel takes three bytes, so the white half of row 1 starts at byte (100 + 50) * 3 = 450
  // and runs for 150 bytes.
  for (uint32_t y = 0; y < 80; ++y) {
    std::fill_n(image.data.begin() + (y * 100 + 50) * 3, 50 * 3, 255);
  }
  struct Case {
    const char* name;
    std::array<float, 4> bbox;
    bool zero;
  };
  // With the 20% margin the first box spans x = 36 to 64 and so contains the edge at 50, while the
  // flat one spans 1 to 29 and sees only black. The box beyond the right edge still starts at 150
  // - 6 = 144, outside the width of 100, and the one below starts at y = 112, outside the height
  // of 80.
  const Case cases[] = {
      {"face over the edge", {40, 20, 60, 60}, false},
      {"margin clipped at the image's corner", {-10, -10, 70, 90}, false},
      {"wholly beyond the right edge", {150, 10, 180, 40}, true},
      {"wholly below the image", {10, 120, 40, 160}, true},
      {"flat region", {5, 5, 25, 25}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double s = face_sharpness(image, face_at(c.bbox, {0, 0}, {0, 0}));
    if (c.zero) {
      // Exact equality holds: an empty crop returns the literal 0.0, and in a uniform crop every
      // Laplacian value is 0.
      EXPECT_EQ(s, 0.0);
    } else {
      EXPECT_GT(s, 0.0);
    }
  }
}

TEST(Flat, MissingDetectorOutputNamesIt) {
  const ort::Outputs none({}, {});
  auto values = yunet::flat(none, "cls_8");
  ASSERT_FALSE(values);
  // rfind with position 0 matches only at the start, so this tests for the prefix and leaves the
  // rest of the message free.
  EXPECT_EQ(values.error().message.rfind("yunet output cls_8: ", 0), 0u) << values.error().message;
}

// Each model is broken in turn, because create() stops at the detector's failure and would not
// reach the classifier. The sizes pin the embedded files, so replacing a model means updating them
// here.
TEST(Models, BrokenModelBytesFailToLoad) {
  const std::vector<uint8_t> junk(64, 7);
  EXPECT_FALSE(FaceTier::create(junk, eye_model()));
  EXPECT_FALSE(FaceTier::create(yunet_model(), junk));
  EXPECT_EQ(yunet_model().size(), 232589u);
  EXPECT_EQ(eye_model().size(), 46164u);
}

// The whole face path through the inference runtime with the embedded models.
class RealModels : public ::testing::Test {
 protected:
  // Runs before each test, so every test gets freshly built sessions. The members are optionals
  // because their objects exist only once create() has succeeded.
  void SetUp() override {
    auto tier = FaceTier::create();
    ASSERT_TRUE(tier) << tier.error().message;
    m_tier.emplace(std::move(*tier));
    auto detector = yunet::YuNet::create(yunet_model());
    ASSERT_TRUE(detector) << detector.error().message;
    m_detector.emplace(std::move(*detector));
    auto eyes = eye::EyeState::create(eye_model());
    ASSERT_TRUE(eyes) << eyes.error().message;
    m_eyes.emplace(std::move(*eyes));
  }

  // Both eyes' open probabilities of the image's largest face.
  std::pair<float, float> eyes_of(const RgbImage& image) {
    auto faces = m_detector->detect(image);
    EXPECT_TRUE(faces && faces->size() == 1u);
    // The -1 pair only lets the caller carry on. The EXPECT above must record the failure, since
    // -1 would pass the callers' "less than 0.5" checks.
    if (!faces || faces->empty()) return {-1, -1};
    const yunet::Face& f = faces->front();
    const float side = eye_patch_side(f);
    auto a = m_eyes->open_prob(image, f.landmarks[0][0], f.landmarks[0][1], side);
    auto b = m_eyes->open_prob(image, f.landmarks[1][0], f.landmarks[1][1], side);
    EXPECT_TRUE(a && *a && b && *b);
    if (!a || !*a || !b || !*b) return {-1, -1};
    return {**a, **b};
  }

  std::optional<FaceTier> m_tier;
  std::optional<yunet::YuNet> m_detector;
  std::optional<eye::EyeState> m_eyes;
};

// Guards the choice of index 1 as the open class: reading the other class would turn the open and
// closed expectations around.
TEST_F(RealModels, EyeClassOrderOnTheAstronaut) {
  const auto [open0, open1] = eyes_of(load("faces/astronaut-eyes-open.jpg"));
  EXPECT_GT(open0, 0.9f);
  EXPECT_GT(open1, 0.9f);
  const auto [closed0, closed1] = eyes_of(load("faces/astronaut-both-eyes-closed-synthetic.jpg"));
  EXPECT_LT(closed0, 0.5f);
  EXPECT_LT(closed1, 0.5f);
  const auto [one0, one1] = eyes_of(load("faces/astronaut-one-eye-closed-synthetic.jpg"));
  // Minimum and maximum leave it open which of the two landmarks belongs to the closed eye.
  EXPECT_LT(std::min(one0, one1), 0.5f);
  EXPECT_GE(std::max(one0, one1), 0.5f);
}

TEST_F(RealModels, FaceInfoOfTheFixtures) {
  struct Case {
    const char* file;
    bool closed;
  };
  const Case cases[] = {
      {"faces/astronaut-eyes-open.jpg", false},
      {"faces/astronaut-one-eye-closed-synthetic.jpg", false},  // the larger eye counts
      {"faces/astronaut-both-eyes-closed-synthetic.jpg", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const RgbImage image = load(c.file);
    auto info = m_tier->analyze(image);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->faces, 1u);
    ASSERT_TRUE(info->sharpness && info->eye_open && info->bbox);
    EXPECT_GT(*info->sharpness, 0.0);
    // Compares two booleans, so a wrong result fails in either direction; the probability is
    // printed to show how far it lies from the threshold.
    EXPECT_EQ(*info->eye_open < eye::kOpenFrom, c.closed) << *info->eye_open;
    const auto [x1, y1, x2, y2] = *info->bbox;
    EXPECT_TRUE(x1 >= 0 && y1 >= 0 && x2 <= image.width && y2 <= image.height && x2 > x1 && y2 > y1);
  }
}

TEST_F(RealModels, DetectionFollowsTheImageScale) {
  // The same face enlarged 2× (the letterbox then shrinks it) lands at twice the coordinates.
  const RgbImage image = load("faces/astronaut-eyes-open.jpg");
  detectors::Resizer resizer;
  const RgbImage big = resizer.resize(image, image.width * 2, image.height * 2, detectors::Filter::Triangle);
  auto small_info = m_tier->analyze(image);
  auto big_info = m_tier->analyze(big);
  ASSERT_TRUE(small_info && big_info && small_info->bbox && big_info->bbox);
  // The tolerance is 6 pixels at the enlarged scale: a coordinate of 100 in the original may land
  // between 194 and 206.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR((*big_info->bbox)[i], 2 * (*small_info->bbox)[i], 6.0f);
}

TEST_F(RealModels, NoFaces) {
  for (const char* file : {"sharpness/sharp.jpg", "exposure/overexposed.jpg"}) {
    SCOPED_TRACE(file);
    auto info = m_tier->analyze(load(file));
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->faces, 0u);
    // Fails if any one of the three is set, since analyze() must return before filling them.
    EXPECT_FALSE(info->sharpness || info->eye_open || info->bbox);
  }
  // An image of only 8 × 8 pixels must give an ordinary result with no faces, not an error.
  auto tiny = m_tier->analyze(RgbImage{8, 8, std::vector<uint8_t>(8 * 8 * 3, 0)});
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->faces, 0u);
}

TEST_F(RealModels, EyePatchBeyondTheImageGivesNoEstimate) {
  const RgbImage image = load("faces/astronaut-eyes-open.jpg");
  struct Case {
    const char* name;
    float x, y, side;
    bool estimate;
  };
  // A side of 30 reaches 15 pixels each way: the patch at x = 520 starts at 505 and still overlaps
  // the image, the one at 600 starts at 585 and does not. The side of 1 exercises the minimum
  // patch size.
  const Case cases[] = {
      {"inside", 200, 200, 30, true},
      {"tiny patch at the corner", 0, 0, 1, true},
      {"half beyond the right edge", 520, 200, 30, true},
      {"beyond the right edge", 600, 200, 30, false},
      {"beyond the bottom edge", 200, 700, 30, false},
      {"not a number", std::nanf(""), 200, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = m_eyes->open_prob(image, c.x, c.y, c.side);
    // Having no estimate is still a success, so the result must hold a value even where the
    // optional inside it is empty.
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->has_value(), c.estimate);
  }
}

}  // namespace
}  // namespace quorvane_cull_engine::face
