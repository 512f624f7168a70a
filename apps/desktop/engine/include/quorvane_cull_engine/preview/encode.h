#pragma once
// JPEG encoding of previews for the page. Safe on any thread; nothing shared.

#include <cstdint>
#include <vector>

#include "quorvane_cull_engine/preview/types.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_cull_engine::preview {

namespace encode {

/// `image` as a baseline JPEG (4:2:0) at `quality` (1 to 100).
quorvane::Result<std::vector<uint8_t>> encode_jpeg(const RgbImage& image, int quality);

}  // namespace encode

using encode::encode_jpeg;

}  // namespace quorvane_cull_engine::preview
