#pragma once
// Face detector: a YuNet model run on a 640 × 640 letterbox of the photo, its
// grid outputs decoded into faces, and overlapping faces suppressed.
//
// A YuNet holds one inference session and its input scratch, so it is used by
// one thread at a time. `decode`, `nms` and `iou` are pure functions.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quorvane_cull_engine/detectors/pixels.h"
#include "quorvane_cull_engine/preview/types.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_cull_engine::face::ort {
class Session;
class Outputs;
}  // namespace quorvane_cull_engine::face::ort

namespace quorvane_cull_engine::face::yunet {

inline constexpr uint32_t kInputSide = 640;
inline constexpr std::array<uint32_t, 3> kStrides = {8, 16, 32};
inline constexpr float kScoreThreshold = 0.6f;
inline constexpr float kNmsThreshold = 0.3f;

/// One detection, in pixels of the analysed image.
struct Face {
  std::array<std::array<float, 2>, 5> landmarks{};  // 0 and 1 are the eye centres
  std::array<float, 4> bbox{};                      // x1, y1, x2, y2
  float score = 0.0f;
};

/// One stride's outputs, flat in row-major order over the grid's cells.
struct StrideOutputs {
  std::span<const float> cls;   // one per cell
  std::span<const float> obj;   // one per cell; a missing value counts as 1
  std::span<const float> bbox;  // four per cell
  std::span<const float> kps;   // ten per cell
};

/// Appends the faces of one stride's grid whose score √(cls × obj) reaches
/// `threshold`, scaled back by the letterbox factor `scale`, row by row. A cell
/// whose score or box is not a finite number gives nothing.
void decode(uint32_t stride, const StrideOutputs& outputs, float scale, float threshold,
            std::vector<Face>& faces);

/// Intersection over union of two boxes; 0 when the union is empty.
float iou(const std::array<float, 4>& a, const std::array<float, 4>& b);

/// Keeps the faces, highest score first (ties in input order), that overlap no
/// kept face by more than `threshold`.
std::vector<Face> nms(std::vector<Face> faces, float threshold);

/// The letterbox size of a width × height image: long edge 640.
std::pair<uint32_t, uint32_t> letterbox_size(uint32_t width, uint32_t height);

class YuNet {
 public:
  static quorvane::Result<YuNet> create(std::span<const uint8_t> model);
  YuNet(YuNet&&) noexcept;
  YuNet& operator=(YuNet&&) noexcept;
  ~YuNet();

  /// Faces of the image after suppression, highest score first.
  quorvane::Result<std::vector<Face>> detect(const preview::RgbImage& image);

 private:
  explicit YuNet(std::unique_ptr<ort::Session> session);

  std::unique_ptr<ort::Session> m_session;
  std::vector<float> m_input;  // [1, 3, 640, 640], B, G, R planes
  detectors::Resizer m_resizer;
};

/// The named detector output's values; a broken model contract reads
/// "yunet output <name>: <why>".
quorvane::Result<std::vector<float>> flat(const ort::Outputs& outputs, const std::string& name);

}  // namespace quorvane_cull_engine::face::yunet
