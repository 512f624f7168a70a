/*
 * Ranks the listed images by a four-part integer key compared left to right, so each preference
 * only decides between images that tie on the ones before it.
 */
#include "choice.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quorvane_cull_engine::preview::choice {

std::vector<raw::EmbeddedInfo> attempt_order(std::vector<raw::EmbeddedInfo> listed, PreviewSize size) {
  using Key = std::array<int64_t, 4>;
  const auto key = [&](const raw::EmbeddedInfo& i) -> Key {
    const int64_t edge = std::max(i.width, i.height);
    // Widened to 64 bits before multiplying, as a product of two large sides can overflow 32;
    // signed, so negating it sorts largest first.
    const int64_t area = int64_t{i.width} * i.height;
    const int64_t tiff = i.jpeg ? 0 : 1;
    if (size.is_full()) return {0, -edge, -area, tiff};
    if (edge >= int64_t{size.limit}) return {0, tiff, edge, area};  // large enough: smallest first
    return {1, -edge, tiff, area};                                 // too small: largest first
  };
  std::stable_sort(listed.begin(), listed.end(),
                   [&](const raw::EmbeddedInfo& a, const raw::EmbeddedInfo& b) { return key(a) < key(b); });
  return listed;
}

}  // namespace quorvane_cull_engine::preview::choice
