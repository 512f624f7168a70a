#pragma once
// Test helper: a JPEG file decoded whole into an upright RGB image (no EXIF
// orientation is applied; the fixtures that use it are stored upright).

#include <filesystem>

#include "quorvane_cull_engine/preview/types.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_cull_engine::test_support {

quorvane::Result<preview::RgbImage> load_jpeg(const std::filesystem::path& path);

/// The path of a file under the shared fixtures' jpeg folder.
std::filesystem::path fixture(const std::filesystem::path& relative);

}  // namespace quorvane_cull_engine::test_support
