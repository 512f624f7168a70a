#pragma once
// Builds small TIFF-structured RAW files (DNG, NRW, PEF, SRW, ORF) with chosen
// metadata and embedded JPEG images, for tests and benchmarks. No sensor data:
// the files hold only what the scan and the preview decoder read.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_cull_engine/preview/encode.h"
#include "quorvane_cull_engine/preview/types.h"

namespace quorvane_fixture {

struct RawRecipe {
  bool orf_magic = false;  // "IIRO" instead of the TIFF "II*"
  bool dng = false;        // adds DNGVersion
  std::string make = {};
  std::string model = {};
  std::optional<std::string> date_time = {};  // DateTimeOriginal in the Exif IFD
  std::optional<std::string> sub_sec = {};    // SubSecTimeOriginal
  std::optional<uint16_t> orientation = {};
  std::vector<uint8_t> ifd0_jpeg = {};                    // thumbnail in IFD0; empty: none
  std::vector<std::vector<uint8_t>> sub_ifd_jpegs = {};  // one SubIFD per image
};

namespace detail {

class Writer {
 public:
  struct Entry {
    uint16_t tag;
    uint16_t type;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG
    uint32_t count;
    std::vector<uint8_t> value;  // count * size bytes, little-endian
  };

  std::vector<uint8_t> bytes;

  void put16(uint16_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); }
  void put32(uint32_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
  void patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
  }
  void align() {
    if (bytes.size() % 2) bytes.push_back(0);
  }
  uint32_t blob(const std::vector<uint8_t>& data) {
    align();
    const auto at = uint32_t(bytes.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return at;
  }

  static Entry ascii(uint16_t tag, const std::string& text) {
    std::vector<uint8_t> v(text.begin(), text.end());
    v.push_back(0);
    return {tag, 2, uint32_t(v.size()), v};
  }
  static Entry short1(uint16_t tag, uint16_t value) { return {tag, 3, 1, {uint8_t(value), uint8_t(value >> 8)}}; }
  static Entry longs(uint16_t tag, const std::vector<uint32_t>& values) {
    std::vector<uint8_t> v;
    for (auto x : values) v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
    return {tag, 4, uint32_t(values.size()), v};
  }

  // Writes the values that do not fit in an entry, then the IFD; answers its offset.
  uint32_t ifd(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    std::vector<uint32_t> outside(entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].value.size() > 4) outside[i] = blob(entries[i].value);
    }
    align();
    const auto at = uint32_t(bytes.size());
    put16(uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      put16(e.tag);
      put16(e.type);
      put32(e.count);
      if (e.value.size() > 4) {
        put32(outside[i]);
      } else {
        std::vector<uint8_t> inline_value = e.value;
        inline_value.resize(4, 0);
        bytes.insert(bytes.end(), inline_value.begin(), inline_value.end());
      }
    }
    put32(0);  // no next IFD
    return at;
  }
};

}  // namespace detail

/// The bytes of a RAW file as `recipe` describes it.
inline std::vector<uint8_t> make_raw(const RawRecipe& recipe) {
  using W = detail::Writer;
  W w;
  if (recipe.orf_magic) {
    w.bytes = {'I', 'I', 'R', 'O'};
  } else {
    w.bytes = {'I', 'I', 42, 0};
  }
  w.put32(0);  // IFD0 offset, patched below

  std::vector<W::Entry> exif;
  if (recipe.date_time) exif.push_back(W::ascii(0x9003, *recipe.date_time));
  if (recipe.sub_sec) exif.push_back(W::ascii(0x9291, *recipe.sub_sec));
  const uint32_t exif_ifd = exif.empty() ? 0 : w.ifd(exif);

  std::vector<uint32_t> sub_ifds;
  for (const auto& jpeg : recipe.sub_ifd_jpegs) {
    const uint32_t data = w.blob(jpeg);
    sub_ifds.push_back(w.ifd({W::longs(0x00FE, {1}), W::short1(0x0103, 6), W::longs(0x0201, {data}),
                              W::longs(0x0202, {uint32_t(jpeg.size())})}));
  }

  std::vector<W::Entry> ifd0 = {W::longs(0x00FE, {1})};
  if (!recipe.make.empty()) ifd0.push_back(W::ascii(0x010F, recipe.make));
  if (!recipe.model.empty()) ifd0.push_back(W::ascii(0x0110, recipe.model));
  if (recipe.orientation) ifd0.push_back(W::short1(0x0112, *recipe.orientation));
  if (!recipe.ifd0_jpeg.empty()) {
    const uint32_t data = w.blob(recipe.ifd0_jpeg);
    ifd0.push_back(W::short1(0x0103, 6));
    ifd0.push_back(W::longs(0x0201, {data}));
    ifd0.push_back(W::longs(0x0202, {uint32_t(recipe.ifd0_jpeg.size())}));
  }
  if (!sub_ifds.empty()) ifd0.push_back(W::longs(0x014A, sub_ifds));
  if (exif_ifd != 0) ifd0.push_back(W::longs(0x8769, {exif_ifd}));
  if (recipe.dng) ifd0.push_back({0xC612, 1, 4, {1, 4, 0, 0}});
  const uint32_t ifd0_at = w.ifd(ifd0);
  w.patch32(4, ifd0_at);
  return w.bytes;
}

/// A test card of `width` x `height`: four quadrants red, green (top right),
/// blue (bottom left) and white, so that every orientation looks different.
inline quorvane_cull_engine::preview::RgbImage quadrant_card(uint32_t width, uint32_t height) {
  quorvane_cull_engine::preview::RgbImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 3)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      uint8_t* p = &image.data[(size_t{y} * width + x) * 3];
      const uint8_t r = (!right && !bottom) || (right && bottom) ? 255 : 0;
      const uint8_t g = (right && !bottom) || (right && bottom) ? 255 : 0;
      const uint8_t b = (!right && bottom) || (right && bottom) ? 255 : 0;
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
  return image;
}

/// A JPEG of the quadrant card.
inline std::vector<uint8_t> card_jpeg(uint32_t width, uint32_t height, int quality = 90) {
  auto jpeg = quorvane_cull_engine::preview::encode_jpeg(quadrant_card(width, height), quality);
  return jpeg ? std::move(*jpeg) : std::vector<uint8_t>{};
}

}  // namespace quorvane_fixture
