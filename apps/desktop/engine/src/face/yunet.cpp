/*
 * Finds faces by fitting the image into the model's square input, running the session, decoding
 * the grid of each stride into one shared list and thinning that list with nms. decode divides by
 * the letterbox scale, so boxes and landmarks come out in pixels of the caller's image. The free
 * functions keep no state and can be tested without a model. A YuNet owns its session and reuses
 * its input buffer, so calls to detect on one object must not overlap.
 */
#include "quorvane_cull_engine/face/yunet.h"

#include <algorithm>
#include <cmath>

#include "face/ort_session.h"
#include "quorvane_cull_engine/detectors/pixels.h"

namespace quorvane_cull_engine::face::yunet {
namespace {

// Infinite or undefined corners would turn the IoU in nms into NaN, which compares false with the
// threshold and suppresses nothing.
bool finite(const Face& f) {
  if (!std::isfinite(f.score)) return false;
  return std::all_of(f.bbox.begin(), f.bbox.end(), [](float v) { return std::isfinite(v); });
}

// Each side is clamped by itself; otherwise a box inverted on both axes would multiply two
// negative sides into a positive area.
float area(const std::array<float, 4>& b) {
  return std::max(0.0f, b[2] - b[0]) * std::max(0.0f, b[3] - b[1]);
}

}  // namespace

// Appends to `faces` without clearing it, so that detect can gather the strides in one list. Cells
// run row by row: at stride 32 the grid is 20 wide, and cell 43 is row 2, column 3.
void decode(uint32_t stride, const StrideOutputs& out, float scale, float threshold,
            std::vector<Face>& faces) {
  const uint32_t side = kInputSide / stride;
  // Outputs shorter than the grid break the model's contract; decode what is there.
  const size_t cells = std::min({size_t{side} * side, out.cls.size(), out.bbox.size() / 4,
                                 out.kps.size() / 10});
  const auto s = static_cast<float>(stride);
  for (size_t i = 0; i < cells; ++i) {
    const auto r = static_cast<float>(i / side);
    const auto c = static_cast<float>(i % side);
    // std::clamp passes NaN through, so it reaches the threshold test below and is rejected there.
    const float cls = std::clamp(out.cls[i], 0.0f, 1.0f);
    const float obj = i < out.obj.size() ? std::clamp(out.obj[i], 0.0f, 1.0f) : 1.0f;
    Face face;
    face.score = std::sqrt(cls * obj);
    // Written so that a score that is not a number gives no face.
    if (!(face.score >= threshold)) continue;
    const float* b = out.bbox.data() + i * 4;
    const float cx = (b[0] + c) * s;
    const float cy = (b[1] + r) * s;
    // Sizes are logarithms of a multiple of the stride: log 2 at stride 32 gives 64 pixels. A
    // large raw value overflows to infinity, which the check at the end of the loop drops.
    const float w = std::exp(b[2]) * s;
    const float h = std::exp(b[3]) * s;
    const float x1 = cx - w / 2;
    const float y1 = cy - h / 2;
    face.bbox = {x1 / scale, y1 / scale, (x1 + w) / scale, (y1 + h) / scale};
    const float* k = out.kps.data() + i * 10;
    for (size_t p = 0; p < 5; ++p) {
      face.landmarks[p] = {(k[2 * p] + c) * s / scale, (k[2 * p + 1] + r) * s / scale};
    }
    if (finite(face)) faces.push_back(face);
  }
}

// Two empty boxes have a union of 0; the guard answers 0 for them instead of dividing 0 by 0.
float iou(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  const float overlap = std::max(0.0f, std::min(a[2], b[2]) - std::max(a[0], b[0])) *
                        std::max(0.0f, std::min(a[3], b[3]) - std::max(a[1], b[1]));
  const float denominator = area(a) + area(b) - overlap;
  return denominator > 0.0f ? overlap / denominator : 0.0f;
}

// Greedy: each face is compared only with those already kept, which score at least as high, so a
// suppressed face suppresses no other. An IoU equal to the threshold is allowed.
std::vector<Face> nms(std::vector<Face> faces, float threshold) {
  std::stable_sort(faces.begin(), faces.end(),
                   [](const Face& a, const Face& b) { return a.score > b.score; });
  std::vector<Face> kept;
  for (const Face& f : faces) {
    const bool overlaps = std::any_of(kept.begin(), kept.end(),
                                      [&](const Face& k) { return iou(f.bbox, k.bbox) > threshold; });
    if (!overlaps) kept.push_back(f);
  }
  return kept;
}

// Neither side may be 0 on entry. For 1600 × 1067 the factor is 0.4, and 426.8 rounds to 427. The
// lower clamp keeps a very thin image from vanishing: 4000 × 3 would round 0.48 down to 0.
std::pair<uint32_t, uint32_t> letterbox_size(uint32_t width, uint32_t height) {
  const float f = static_cast<float>(kInputSide) / static_cast<float>(std::max(width, height));
  auto side = [f](uint32_t v) {
    return static_cast<uint32_t>(std::clamp<long>(std::lround(f * static_cast<float>(v)), 1, kInputSide));
  };
  return {side(width), side(height)};
}

quorvane::Result<std::vector<float>> flat(const ort::Outputs& outputs, const std::string& name) {
  auto values = outputs.floats(name);
  if (!values) return quorvane::fail("yunet output " + name + ": " + values.error().message);
  return values;
}

// The special members are defined where ort_session.h is included, since destroying the unique_ptr
// needs the complete Session. A moved-from YuNet has no session and must not run detect.
YuNet::YuNet(std::unique_ptr<ort::Session> session) : m_session(std::move(session)) {}
YuNet::YuNet(YuNet&&) noexcept = default;
YuNet& YuNet::operator=(YuNet&&) noexcept = default;
YuNet::~YuNet() = default;

quorvane::Result<YuNet> YuNet::create(std::span<const uint8_t> model) {
  auto session = ort::Session::from_bytes(model);
  if (!session) return quorvane::fail(session.error().message);
  return YuNet(std::make_unique<ort::Session>(std::move(*session)));
}

quorvane::Result<std::vector<Face>> YuNet::detect(const preview::RgbImage& image) {
  if (image.width == 0 || image.height == 0) return std::vector<Face>{};
  const auto [w, h] = letterbox_size(image.width, image.height);
  const preview::RgbImage scaled = m_resizer.resize(image, w, h, detectors::Filter::Triangle);

  constexpr size_t plane = size_t{kInputSide} * kInputSide;
  // Refilled with zeros on each call, so the padding right of and below the image is black and
  // holds nothing of the previous image.
  m_input.assign(3 * plane, 0.0f);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* px = scaled.data.data() + size_t{y} * w * 3;
    float* out = m_input.data() + size_t{y} * kInputSide;
    for (uint32_t x = 0; x < w; ++x, px += 3) {
      // The planes go in as blue, green, red, with values left at 0 to 255.
      out[x] = px[2];
      out[plane + x] = px[1];
      out[2 * plane + x] = px[0];
    }
  }
  const int64_t shape[] = {1, 3, kInputSide, kInputSide};
  auto outputs = m_session->run(m_session->input_name(), shape, m_input);
  if (!outputs) return quorvane::fail(outputs.error().message);

  // Must stay the factor letterbox_size uses, or the boxes would not line up with the image.
  const float scale = static_cast<float>(kInputSide) / static_cast<float>(std::max(image.width, image.height));
  std::vector<Face> faces;
  for (uint32_t stride : kStrides) {
    const std::string suffix = std::to_string(stride);
    auto cls = flat(*outputs, "cls_" + suffix);
    if (!cls) return quorvane::fail(cls.error().message);
    auto obj = flat(*outputs, "obj_" + suffix);
    if (!obj) return quorvane::fail(obj.error().message);
    auto bbox = flat(*outputs, "bbox_" + suffix);
    if (!bbox) return quorvane::fail(bbox.error().message);
    auto kps = flat(*outputs, "kps_" + suffix);
    if (!kps) return quorvane::fail(kps.error().message);
    decode(stride, {*cls, *obj, *bbox, *kps}, scale, kScoreThreshold, faces);
  }
  // Runs once over all strides together, because neighbouring cells and different strides can
  // report the same face.
  return nms(std::move(faces), kNmsThreshold);
}

}  // namespace quorvane_cull_engine::face::yunet
