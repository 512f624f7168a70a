#pragma once
// The two inference models, embedded in the library at build time.

#include <cstdint>
#include <span>

namespace quorvane_cull_engine::face {

/// The face detector's ONNX file.
std::span<const uint8_t> yunet_model();
/// The eye-state classifier's ONNX file.
std::span<const uint8_t> eye_model();

}  // namespace quorvane_cull_engine::face
