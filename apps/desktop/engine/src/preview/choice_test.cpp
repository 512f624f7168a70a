/*
 * Runs hand-made lists of image sizes through attempt_order and compares the whole resulting order
 * as short strings, so a wrong fallback shows up as well as a wrong first choice.
 */
#include "choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qp = quorvane_cull_engine::preview;
using qp::raw::EmbeddedInfo;

namespace {

// The trailing 0 has no effect on the order, which depends only on the format flag and the two
// sides.
EmbeddedInfo jpeg(uint32_t w, uint32_t h) { return {true, w, h, 0}; }
EmbeddedInfo tiff(uint32_t w, uint32_t h) { return {false, w, h, 0}; }

// "j1620x1080" or "t384x256" per attempt, in order.
std::vector<std::string> order(std::vector<EmbeddedInfo> listed, qp::PreviewSize size) {
  std::vector<std::string> out;
  for (const auto& i : qp::choice::attempt_order(std::move(listed), size)) {
    out.push_back((i.jpeg ? "j" : "t") + std::to_string(i.width) + "x" + std::to_string(i.height));
  }
  return out;
}

TEST(AttemptOrder, SmallestSufficientFirstThenLargest) {
  // Listed as the reader lists them: smallest area first.
  const std::vector<EmbeddedInfo> three = {jpeg(160, 120), jpeg(1620, 1080), jpeg(6000, 4000)};
  // With a thumb limit of 256 both the 384 strip and the 1620 JPEG reach it, with keys starting
  // {0, 1, 384} and {0, 0, 1620}, so the JPEG wins although larger; 160 falls short and goes last.
  const std::vector<EmbeddedInfo> cr2 = {jpeg(160, 120), tiff(384, 256), jpeg(1620, 1080)};
  const std::vector<EmbeddedInfo> dng = {tiff(8, 8), tiff(1024, 683), tiff(3456, 2304)};
  // The JPEG's long edge of 256 exactly meets the thumb limit but falls short of the display one,
  // so it comes first in one row and last in another.
  const std::vector<EmbeddedInfo> mixed_dng = {jpeg(256, 171), tiff(1024, 683), tiff(6000, 4000)};
  struct Case {
    const char* name;
    std::vector<EmbeddedInfo> listed;
    qp::PreviewSize size;
    std::vector<std::string> want;
  };
  // Where two long edges of 1000 both miss the limit, the keys tie up to the area, so 600,000
  // pixels goes before 700,000.
  const Case cases[] = {
      {"thumb takes the preview", three, qp::kThumb, {"j1620x1080", "j6000x4000", "j160x120"}},
      {"display takes the preview", three, qp::kDisplay, {"j1620x1080", "j6000x4000", "j160x120"}},
      {"full takes the largest", three, qp::PreviewSize::full(), {"j6000x4000", "j1620x1080", "j160x120"}},
      {"no preview: the full size", {jpeg(160, 120), jpeg(6000, 4000)}, qp::kDisplay, {"j6000x4000", "j160x120"}},
      {"thumbnail only", {jpeg(160, 120)}, qp::kDisplay, {"j160x120"}},
      {"long edge equal to the limit", {jpeg(1600, 1067), jpeg(6000, 4000)}, qp::kDisplay,
       {"j1600x1067", "j6000x4000"}},
      {"equal long edges below the limit", {jpeg(800, 600), jpeg(1000, 600), jpeg(1000, 700)}, qp::kDisplay,
       {"j1000x600", "j1000x700", "j800x600"}},
      {"a raw strip loses to a JPEG", cr2, qp::kThumb, {"j1620x1080", "t384x256", "j160x120"}},
      {"TIFF-wrapped previews alone", dng, qp::kThumb, {"t1024x683", "t3456x2304", "t8x8"}},
      {"a small JPEG does not hide a large TIFF", mixed_dng, qp::kDisplay, {"t6000x4000", "t1024x683", "j256x171"}},
      {"a JPEG first when both reach", mixed_dng, qp::kThumb, {"j256x171", "t1024x683", "t6000x4000"}},
      {"full prefers size to format", mixed_dng, qp::PreviewSize::full(), {"t6000x4000", "t1024x683", "j256x171"}},
      {"nothing listed", {}, qp::kThumb, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(order(c.listed, c.size), c.want);
  }
}

}  // namespace
