// Stands in for the embedded page assets in tests: one made-up font file.

#include "assets/assets.h"

namespace quorvane_lib::assets {

std::optional<std::vector<uint8_t>> get(std::string_view path) {
  if (path != "/manrope.woff2") return std::nullopt;
  return std::vector<uint8_t>{'w', 'O', 'F', '2', 0x00, 0x01, 0xFF, 0xFE};
}

}  // namespace quorvane_lib::assets
