#pragma once
// The pixel size a JPEG declares, for tests that check what was encoded.

#include <turbojpeg.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace quorvane_test {

/// Width and height from the JPEG's header; {0, 0} when it has none.
inline std::pair<int, int> jpeg_size(const std::vector<uint8_t>& bytes) {
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, space = 0;
  if (tjDecompressHeader3(tj, bytes.data(), bytes.size(), &w, &h, &sub, &space) != 0) w = h = 0;
  tjDestroy(tj);
  return {w, h};
}

}  // namespace quorvane_test
