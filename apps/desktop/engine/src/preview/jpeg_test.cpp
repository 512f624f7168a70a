#include "jpeg.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fixtures.h"

namespace qp = quorvane_cull_engine::preview;

namespace {

// SOI, optional APP0, then an Exif APP1 whose IFD0 holds one entry.
std::vector<uint8_t> exif_jpeg(bool big_endian, uint16_t tag, uint16_t type, uint16_t value, bool app0_first = false) {
  std::vector<uint8_t> tiff = big_endian ? std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8}
                                         : std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put16 = [&](uint16_t v) {
    if (big_endian) {
      tiff.insert(tiff.end(), {uint8_t(v >> 8), uint8_t(v)});
    } else {
      tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8)});
    }
  };
  put16(1);  // one entry
  put16(tag);
  put16(type);
  if (big_endian) {  // count 1
    put16(0), put16(1);
  } else {
    put16(1), put16(0);
  }
  put16(value);
  put16(0);
  tiff.insert(tiff.end(), {0, 0, 0, 0});
  std::vector<uint8_t> out = {0xFF, 0xD8};
  if (app0_first) out.insert(out.end(), {0xFF, 0xE0, 0, 4, 'J', 'F'});
  const size_t length = 2 + 6 + tiff.size();
  out.insert(out.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)});
  out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
  out.insert(out.end(), tiff.begin(), tiff.end());
  out.insert(out.end(), {0xFF, 0xDA, 0, 2, 0xFF, 0xD9});
  return out;
}

TEST(JpegOrientation, ReadsIfd0OfTheExifSegment) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t want;
  };
  const Case cases[] = {
      {"little-endian 6", exif_jpeg(false, 0x0112, 3, 6), 6},
      {"big-endian 8", exif_jpeg(true, 0x0112, 3, 8), 8},
      {"after APP0", exif_jpeg(false, 0x0112, 3, 5, true), 5},
      {"out of range", exif_jpeg(false, 0x0112, 3, 9), 1},
      {"not a SHORT", exif_jpeg(false, 0x0112, 4, 6), 1},
      {"another tag", exif_jpeg(false, 0x0110, 3, 6), 1},
      {"no JPEG", {'n', 'o', 'p', 'e'}, 1},
      {"empty", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qp::jpeg::orientation(c.bytes), c.want);
  }
  // Every cut of a valid header answers the value or 1, never reads past the end.
  const auto whole = exif_jpeg(true, 0x0112, 3, 7);
  for (size_t n = 0; n <= whole.size(); ++n) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    const auto got = qp::jpeg::orientation(cut);
    EXPECT_TRUE(got == 1 || got == 7) << n;
  }
}

}  // namespace
