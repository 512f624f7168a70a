/*
 * Builds small JPEGs in memory and checks what the orientation reader and the decoder make of
 * them. The Exif headers are put together byte by byte, so that byte order, tag, type and value
 * can be varied one at a time. The four-component images are encoded by libjpeg or TurboJPEG,
 * since the decoder must tell stored ink from inverted ink by Adobe's segment. The tests run
 * tables of such inputs against expected results.
 */
#include "jpeg.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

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
  // The count is a 32-bit field, written as two halves: the high half comes first only in
  // big-endian order.
  if (big_endian) {  // count 1
    put16(0), put16(1);
  } else {
    put16(1), put16(0);
  }
  // A SHORT fills the front of the four-byte value field in both byte orders, so the two padding
  // bytes come after it.
  put16(value);
  put16(0);
  tiff.insert(tiff.end(), {0, 0, 0, 0});
  std::vector<uint8_t> out = {0xFF, 0xD8};
  if (app0_first) out.insert(out.end(), {0xFF, 0xE0, 0, 4, 'J', 'F'});
  // The segment length covers its own two bytes and the six-byte Exif tag, but not the marker: 2 +
  // 6 + 26 = 34.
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
  // A little-endian LONG 6 has the same four bytes as a padded SHORT 6, so that case can be turned
  // down only by its type.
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
  // Each cut gets a vector of its own, so that a memory checker can notice a read beyond byte n.
  // The value 7 can't be confused with the fallback 1.
  for (size_t n = 0; n <= whole.size(); ++n) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    const auto got = qp::jpeg::orientation(cut);
    EXPECT_TRUE(got == 1 || got == 7) << n;
  }
}

// A 16 x 16 four-component JPEG of one colour, stored without the YCCK
// transform, with or without Adobe's APP14 segment.
std::vector<uint8_t> cmyk_jpeg(std::array<uint8_t, 4> stored, bool adobe_marker) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_CMYK);
  // This has to follow jpeg_set_colorspace, which switches the marker on for CMYK.
  cinfo.write_Adobe_marker = adobe_marker ? TRUE : FALSE;
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row;
  for (int x = 0; x < 16; ++x) row.insert(row.end(), stored.begin(), stored.end());
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Finishing flushes the data and sets the final `out` and `size`, so the copy comes after it.
  // The buffer is malloc memory that jpeg_destroy_compress leaves alone, hence the separate free.
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

// The same, as TurboJPEG writes CMYK: YCCK, always with Adobe's segment.
std::vector<uint8_t> ycck_jpeg(std::array<uint8_t, 4> stored) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), stored.begin(), stored.end());
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Pitch 0 means tightly packed rows. With `out` null the library allocates the buffer, which
  // tjFree must release.
  tjCompress2(tj, pixels.data(), 16, 0, 16, TJPF_CMYK, &out, &size, TJSAMP_444, 100, 0);
  std::vector<uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

TEST(JpegDecode, InvertsCmykOnlyUnderAdobesMarker) {
  // Ink for a pure red: no cyan, full magenta and yellow, no black.
  const std::array<uint8_t, 4> ink{0, 255, 255, 0};
  const std::array<uint8_t, 4> inverted{255, 0, 0, 255};
  // Ink for a dark grey-blue, to check the arithmetic beyond 0 and 255.
  const std::array<uint8_t, 4> ink2{200, 100, 0, 128};
  // Each value is 255 minus its ink. Red is then 55 * 127 / 255 = 27.4, green 155 * 127 / 255 =
  // 77.2 and blue 127.
  const std::array<uint8_t, 4> inverted2{55, 155, 255, 127};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::array<int, 3> want;
  };
  // R = (255 - C) (255 - K) / 255 and so on, rounded.
  const Case cases[] = {
      {"plain CMYK with Adobe's marker is inverted", cmyk_jpeg(inverted, true), {255, 0, 0}},
      {"plain CMYK without it is ink", cmyk_jpeg(ink, false), {255, 0, 0}},
      {"YCCK (always marked) is inverted", ycck_jpeg(inverted), {255, 0, 0}},
      {"mid-tones with the marker", cmyk_jpeg(inverted2, true), {27, 77, 127}},
      {"mid-tones without it", cmyk_jpeg(ink2, false), {27, 77, 127}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = qp::jpeg::decode(c.bytes, 0);
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_EQ(got->pixels.data.size(), 16u * 16u * 3u);
    // Pixel (8, 8) starts at byte 408, which the size check above has shown to exist. The
    // tolerance of 2 leaves room for JPEG rounding.
    const uint8_t* centre = &got->pixels.data[(8 * 16 + 8) * 3];
    for (size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(centre[ch], c.want[ch], 2) << ch;
  }
}

}  // namespace
