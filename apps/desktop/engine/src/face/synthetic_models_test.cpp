// The face tier through the inference runtime with tiny models whose outputs
// the tests set: exact scores, boxes, landmarks and eye probabilities.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "face/testing/onnx_writer.h"
#include "quorvane_cull_engine/face/face_tier.h"

namespace quorvane_cull_engine::face {
namespace {

namespace onnx = test_support::onnx;
using preview::RgbImage;

// A detection to plant in the detector's outputs, in pixels of the 640 × 640 input.
struct Planted {
  uint32_t stride;
  uint32_t row, col;
  float cls;
  float box_side;                      // square box centred on the cell's middle
  std::array<float, 2> eye0, eye1;     // landmark positions
};

// A detector that ignores its input and answers fixed grids holding `faces`;
// outputs named in `leave_out` are missing from the model.
std::vector<uint8_t> detector_model(const std::vector<Planted>& faces,
                                    const std::vector<std::string>& leave_out = {}) {
  onnx::Graph g;
  g.inputs.push_back(onnx::value_info("input", {1, 3, 640, 640}));
  for (uint32_t s : yunet::kStrides) {
    const int64_t n = (640 / s) * (640 / s);
    std::map<std::string, std::pair<int64_t, std::vector<float>>> outs = {
        {"cls_", {1, std::vector<float>(n, 0.0f)}},
        {"obj_", {1, std::vector<float>(n, 1.0f)}},
        {"bbox_", {4, std::vector<float>(n * 4, 0.0f)}},
        {"kps_", {10, std::vector<float>(n * 10, 0.0f)}},
    };
    for (const Planted& f : faces) {
      if (f.stride != s) continue;
      const size_t cell = f.row * (640 / s) + f.col;
      outs["cls_"].second[cell] = f.cls;
      auto& box = outs["bbox_"].second;
      box[cell * 4 + 0] = 0.5f;
      box[cell * 4 + 1] = 0.5f;
      box[cell * 4 + 2] = std::log(f.box_side / static_cast<float>(s));
      box[cell * 4 + 3] = std::log(f.box_side / static_cast<float>(s));
      auto& kps = outs["kps_"].second;
      for (int k = 0; k < 2; ++k) {
        const auto& eye = k == 0 ? f.eye0 : f.eye1;
        kps[cell * 10 + 2 * k] = eye[0] / static_cast<float>(s) - static_cast<float>(f.col);
        kps[cell * 10 + 2 * k + 1] = eye[1] / static_cast<float>(s) - static_cast<float>(f.row);
      }
    }
    for (auto& [prefix, out] : outs) {
      const std::string name = prefix + std::to_string(s);
      if (std::find(leave_out.begin(), leave_out.end(), name) != leave_out.end()) continue;
      g.initializers.push_back(onnx::tensor("c_" + name, {1, n, out.first}, out.second));
      g.nodes.push_back(onnx::node("Identity", {"c_" + name}, {name}));
      g.outputs.push_back(onnx::value_info(name, {1, n, out.first}));
    }
  }
  return onnx::model(g);
}

// An eye classifier whose open probability is the patch's mean input value
// plus 0.5: a patch of grey 127 scores exactly 0.5, darker ones less.
std::vector<uint8_t> synthetic_eye_model() {
  onnx::Graph g;
  g.inputs.push_back(onnx::value_info("input.1", {1, 3, 32, 32}));
  g.initializers.push_back(onnx::tensor("half", {1}, {0.5f}));
  g.initializers.push_back(onnx::tensor("one", {1}, {1.0f}));
  g.nodes.push_back(onnx::node("ReduceMean", {"input.1"}, {"mean"},
                               {onnx::ints_attribute("axes", {1, 2, 3})}));
  g.nodes.push_back(onnx::node("Add", {"mean", "half"}, {"open"}));
  g.nodes.push_back(onnx::node("Sub", {"one", "open"}, {"closed"}));
  g.nodes.push_back(onnx::node("Concat", {"closed", "open"}, {"19"}, {onnx::int_attribute("axis", 1)}));
  g.outputs.push_back(onnx::value_info("19", {1, 2, 1, 1}));
  return onnx::model(g);
}

RgbImage grey(uint32_t w, uint32_t h, uint8_t v) {
  return RgbImage{w, h, std::vector<uint8_t>(size_t{w} * h * 3, v)};
}

// A frontal face at stride 32, cell (5, 5): box 112..240, eyes 50 apart.
const Planted kFrontal{32, 5, 5, 0.81f, 128.0f, {150.0f, 160.0f}, {200.0f, 160.0f}};

TEST(SyntheticModels, EyeThresholdThroughTheRuntime) {
  struct Case {
    uint8_t grey;
    bool closed;
  };
  // Grey 127 gives inputs of exactly 0 and an open probability of exactly 0.5.
  const Case cases[] = {{127, false}, {126, true}, {200, false}, {10, true}};
  auto tier = FaceTier::create(detector_model({kFrontal}), synthetic_eye_model());
  ASSERT_TRUE(tier) << tier.error().message;
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.grey});
    auto info = tier->analyze(grey(640, 640, c.grey));
    ASSERT_TRUE(info) << info.error().message;
    ASSERT_EQ(info->faces, 1u);
    ASSERT_TRUE(info->eye_open);
    EXPECT_EQ(eyes_closed(*info), c.closed) << *info->eye_open;
    EXPECT_EQ(info->sharpness, 0.0);  // a uniform face has no edges
    const std::array<float, 4> box{112.0f, 112.0f, 240.0f, 240.0f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR((*info->bbox)[i], box[i], 1e-3f);
  }
}

TEST(SyntheticModels, LargerFaceWinsOverHigherScore) {
  // A small face with the higher score at stride 8, far from the large one.
  const Planted small{8, 60, 60, 1.0f, 20.0f, {480.0f, 482.0f}, {490.0f, 482.0f}};
  auto tier = FaceTier::create(detector_model({small, kFrontal}), synthetic_eye_model());
  ASSERT_TRUE(tier) << tier.error().message;
  auto info = tier->analyze(grey(640, 640, 180));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->faces, 2u);
  EXPECT_NEAR((*info->bbox)[0], 112.0f, 1e-3f);
}

TEST(SyntheticModels, BoxesScaleBackToTheAnalysedImage) {
  // A 1600 × 1600 image is letterboxed by 0.4: everything comes back × 2.5.
  auto tier = FaceTier::create(detector_model({kFrontal}), synthetic_eye_model());
  ASSERT_TRUE(tier);
  auto info = tier->analyze(grey(1600, 1600, 150));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_NEAR((*info->bbox)[0], 280.0f, 1e-2f);
  EXPECT_NEAR((*info->bbox)[3], 600.0f, 1e-2f);
}

TEST(SyntheticModels, EyesBeyondTheImageGiveNoEstimate) {
  // The image is narrower than the face: both eye patches fall to its right.
  auto tier = FaceTier::create(detector_model({kFrontal}), synthetic_eye_model());
  ASSERT_TRUE(tier);
  auto info = tier->analyze(grey(100, 640, 10));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->faces, 1u);
  EXPECT_FALSE(info->eye_open);
  EXPECT_FALSE(eyes_closed(*info));
  ASSERT_TRUE(info->sharpness);
}

TEST(SyntheticModels, MissingDetectorOutputFailsTheAnalysis) {
  auto tier = FaceTier::create(detector_model({kFrontal}, {"kps_16"}), synthetic_eye_model());
  ASSERT_TRUE(tier) << tier.error().message;
  auto info = tier->analyze(grey(64, 64, 100));
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message.rfind("yunet output kps_16: ", 0), 0u) << info.error().message;
}

}  // namespace
}  // namespace quorvane_cull_engine::face
