#pragma once
// Which embedded image of a RAW file to decode for a requested size.

#include <vector>

#include "quorvane_cull_engine/preview/types.h"
#include "raw_reader.h"

namespace quorvane_cull_engine::preview::choice {

/// The embedded images in the order to try them, from the sizes listed
/// before any decoding; the first that decodes is used. With a limit: those
/// whose long edge reaches it, smallest first, then the rest, largest first
/// (the smaller area on equal long edges). At full size: largest first. JPEG
/// images go before TIFF-wrapped ones of the same rank, so a raw strip or an
/// uncompressed thumbnail is taken only when no JPEG serves as well.
std::vector<raw::EmbeddedInfo> attempt_order(std::vector<raw::EmbeddedInfo> listed, PreviewSize size);

}  // namespace quorvane_cull_engine::preview::choice
