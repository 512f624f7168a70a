/*
 * Tests the path from a photo on disk to upright, scaled RGB pixels, and the JPEG encoder that
 * takes such pixels back. Most tests write a generated file into a temporary directory or take a
 * stored fixture, wrap its path with photo_at and pass it to decode_preview. They then compare the
 * source size, which is the chosen image before scaling but after turning, with the size of the
 * pixels delivered. Expectations sit in tables, one row per case, and a trace names the row that
 * failed. Colours are checked only as bright or dark per channel, so JPEG loss does not disturb
 * them.
 */
#include "quorvane_cull_engine/preview/decode.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvane_cull_engine/preview/encode.h"
#include "quorvane_cull_engine/preview/meta.h"
#include "raw_fixture.h"
#include "support/fixtures.h"

namespace qp = quorvane_cull_engine::preview;
using quorvane_fixture::card_jpeg;
using quorvane_test::fixture;
using quorvane_test::shared_fixture;
using quorvane_test::TempDir;

namespace {

struct Size2 {
  uint32_t w;
  uint32_t h;
  bool operator==(const Size2&) const = default;
};

// GoogleTest finds this operator through the argument's namespace, so a failed comparison prints
// 256x171 instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Size2& s) { return os << s.w << "x" << s.h; }

Size2 source_size(const qp::Preview& p) { return {p.width, p.height}; }
// Dereferences the pixels, so call it only after the decode result has been checked.
Size2 pixel_size(const qp::Preview& p) { return {p.pixels->width, p.pixels->height}; }

// Fills in by hand the fields that these tests rely on. Raw or not is settled by the extension
// alone, which is how a text file named .cr2 reaches the raw decoder. For raw files the
// orientation given here is the one applied; JPEG files follow the tag in their own bytes.
qp::PhotoMeta photo_at(const std::filesystem::path& path, uint16_t orientation = 1) {
  qp::PhotoMeta p;
  p.path = path;
  p.is_raw = qp::has_ext(path, qp::kRawExtensions);
  p.orientation = orientation;
  return p;
}

// Colour at (x, y) as 0/1 per channel after JPEG noise.
std::array<int, 3> colour_at(const qp::RgbImage& image, uint32_t x, uint32_t y) {
  // Rows are packed with three bytes per pixel and no padding: (300, 10) in a 320 wide image
  // starts at byte (10 * 320 + 300) * 3 = 10500. There is no range check, so x and y must lie
  // inside the image.
  const uint8_t* p = &image.data[(size_t{y} * image.width + x) * 3];
  return {p[0] > 127, p[1] > 127, p[2] > 127};
}

// Returns the path so that a table row can write its file and name it in one expression; later
// rows reach the same file through dir / name.
std::filesystem::path write_raw(const TempDir& dir, const std::string& name, const quorvane_fixture::RawRecipe& recipe) {
  const auto path = dir / name;
  quorvane_test::write_file(path, quorvane_fixture::make_raw(recipe));
  return path;
}

// The long edge becomes the limit and the short edge is rounded: 1080 * 256 / 1620 = 170.67 gives
// 171, and 3 * 256 / 512 = 1.5 gives 2. For 8000 x 10 the result 0.32 would round to 0, so it is
// raised to 1. Sizes already within the limit stay as they are.
TEST(ScaledSize, RoundsHalfAwayAndKeepsAPixel) {
  struct Case {
    Size2 source;
    uint32_t limit;
    Size2 want;
  };
  const Case cases[] = {
      {{1620, 1080}, 256, {256, 171}}, {{1620, 1080}, 1600, {1600, 1067}}, {{6000, 4000}, 1600, {1600, 1067}},
      {{8000, 10}, 256, {256, 1}},     {{8000, 20}, 256, {256, 1}},         {{10, 8000}, 256, {1, 256}},
      {{1600, 1067}, 1600, {1600, 1067}}, {{160, 120}, 1600, {160, 120}},   {{512, 3}, 256, {256, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " at " << c.limit);
    const auto [w, h] = qp::decode::scaled_size(c.source.w, c.source.h, c.limit);
    // The extra parentheses stop the macro from taking the comma inside the braces as an argument
    // separator.
    EXPECT_EQ((Size2{w, h}), c.want);
  }
}

// Orientations 5 to 8 swap the sides. For 6, a quarter turn clockwise, the left column read
// upwards (3, 0) becomes the first row. The values 0 and 9 lie outside 1 to 8 and must leave the
// image unchanged.
TEST(ApplyOrientation, TurnsAndMirrorsLikeExif) {
  // A 3 x 2 image whose pixels are numbered 0..5 row by row.
  qp::RgbImage image{3, 2, {}};
  for (uint8_t i = 0; i < 6; ++i) image.data.insert(image.data.end(), {i, i, i});
  struct Case {
    uint16_t orientation;
    Size2 size;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {0, {3, 2}, {0, 1, 2, 3, 4, 5}}, {1, {3, 2}, {0, 1, 2, 3, 4, 5}}, {2, {3, 2}, {2, 1, 0, 5, 4, 3}},
      {3, {3, 2}, {5, 4, 3, 2, 1, 0}}, {4, {3, 2}, {3, 4, 5, 0, 1, 2}}, {5, {2, 3}, {0, 3, 1, 4, 2, 5}},
      {6, {2, 3}, {3, 0, 4, 1, 5, 2}}, {7, {2, 3}, {5, 2, 4, 1, 3, 0}}, {8, {2, 3}, {2, 5, 1, 4, 0, 3}},
      {9, {3, 2}, {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const auto out = qp::apply_orientation(image, c.orientation);
    EXPECT_EQ((Size2{out.width, out.height}), c.size);
    std::vector<uint8_t> got;
    // The three channels of a pixel hold the same number, so the first byte of each is enough to
    // identify it.
    for (size_t i = 0; i < out.data.size(); i += 3) got.push_back(out.data[i]);
    EXPECT_EQ(got, c.want);
  }
}

// An image qualifies when its long edge is at least the limit, and the smallest that qualifies
// wins. If none qualifies, the largest long edge is taken and is not enlarged.
TEST(DecodeRawEmbedded, ChoosesTheSmallestImageThatReachesTheLimit) {
  TempDir dir;
  const auto thumb = card_jpeg(160, 120);
  const auto preview = card_jpeg(1620, 1080);
  const auto full = card_jpeg(6000, 4000, 70);
  // Long edges of 160, 1620 and 6000 fall on different sides of the limits 256 and 1600, so a
  // wrong choice shows up in the source size.
  quorvane_fixture::RawRecipe all{.dng = true, .make = "Maker", .model = "One", .ifd0_jpeg = thumb,
                                .sub_ifd_jpegs = {preview, full}};
  quorvane_fixture::RawRecipe no_preview = all;
  no_preview.sub_ifd_jpegs = {full};
  quorvane_fixture::RawRecipe thumb_only = all;
  thumb_only.sub_ifd_jpegs = {};
  quorvane_fixture::RawRecipe big_thumb = all;
  // The long edge equals the display limit of 1600, which must count as reaching it; otherwise the
  // 6000 x 4000 image would be picked.
  big_thumb.ifd0_jpeg = card_jpeg(1600, 1067);
  big_thumb.sub_ifd_jpegs = {full};
  quorvane_fixture::RawRecipe equal_long = all;
  equal_long.ifd0_jpeg = card_jpeg(800, 600);
  // Both long edges are 1000, so the short edge decides. The smaller image comes second, so simply
  // keeping the first one found would fail the test.
  equal_long.sub_ifd_jpegs = {card_jpeg(1000, 700), card_jpeg(1000, 600)};

  struct Case {
    const char* name;
    std::filesystem::path path;
    qp::PreviewSize size;
    uint16_t orientation;
    // Size of the chosen image after turning, which is why orientation 6 expects 4000 x 6000 for a
    // stored 6000 x 4000.
    Size2 source;
    Size2 pixels;
  };
  const Case cases[] = {
      {"thumb takes the preview", write_raw(dir, "all.dng", all), qp::kThumb, 1, {1620, 1080}, {256, 171}},
      {"display takes the preview", dir / "all.dng", qp::kDisplay, 1, {1620, 1080}, {1600, 1067}},
      {"full takes the largest", dir / "all.dng", qp::PreviewSize::full(), 1, {6000, 4000}, {6000, 4000}},
      {"no preview: full scaled", write_raw(dir, "np.dng", no_preview), qp::kDisplay, 1, {6000, 4000},
       {1600, 1067}},
      {"thumb only: unscaled", write_raw(dir, "to.dng", thumb_only), qp::kDisplay, 1, {160, 120}, {160, 120}},
      {"limit reached exactly", write_raw(dir, "bt.dng", big_thumb), qp::kDisplay, 1, {1600, 1067},
       {1600, 1067}},
      {"equal long edges: the smaller", write_raw(dir, "eq.dng", equal_long), qp::kDisplay, 1, {1000, 600},
       {1000, 600}},
      {"orientation 6 swaps sides", dir / "np.dng", qp::kDisplay, 6, {4000, 6000}, {1067, 1600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = qp::decode_preview(photo_at(c.path, c.orientation), c.size);
    // ASSERT leaves the whole test on failure, so the result is not dereferenced when it holds an
    // error; the remaining rows are then skipped.
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(source_size(*got), c.source);
    EXPECT_EQ(pixel_size(*got), c.pixels);
    EXPECT_EQ(got->pixels->data.size(), size_t{c.pixels.w} * c.pixels.h * 3);
  }
}

// Covers real camera files where a fixture exists and generated ones for the other extensions. The
// orientation comes from the table, not from the file.
TEST(DecodeRawEmbedded, ReadsEveryRawFormat) {
  TempDir dir;
  quorvane_fixture::RawRecipe generated{.make = "Maker", .model = "Two", .ifd0_jpeg = card_jpeg(160, 120),
                                      .sub_ifd_jpegs = {card_jpeg(1620, 1080)}};
  quorvane_fixture::RawRecipe orf = generated;
  // Only the .orf file gets this flag; the .nrw, .pef and .srw files share the plain recipe.
  orf.orf_magic = true;
  struct Case {
    const char* name;
    std::filesystem::path path;
    qp::PreviewSize size;
    uint16_t orientation;
    Size2 source;
    Size2 pixels;
  };
  // The same DNG fixture appears twice because its 1024 x 683 image reaches 256 but not 1600, so
  // the display size has to move on to the 3456 x 2304 one. The two truncated fixtures fall back
  // to a 160 x 120 thumbnail, which is turned to 120 x 160 and left unscaled.
  const Case cases[] = {
      {"cr2", shared_fixture("raw/canon-eos350d.cr2"), qp::kThumb, 1, {1620, 1080}, {256, 171}},
      {"cr3", shared_fixture("raw/canon-eosr6.cr3"), qp::kDisplay, 1, {1620, 1080}, {1600, 1067}},
      {"nef held upright", shared_fixture("raw/nikon-d70.nef"), qp::kDisplay, 8, {1080, 1620}, {1067, 1600}},
      {"raf", shared_fixture("raw/fujifilm-s5pro.raf"), qp::kThumb, 1, {1440, 960}, {256, 171}},
      {"rw2", shared_fixture("raw/panasonic-lx3.rw2"), qp::kThumb, 1, {1440, 1080}, {256, 192}},
      {"dng with jpeg strips", shared_fixture("raw/canon-eos350d.dng"), qp::kThumb, 1, {1024, 683}, {256, 171}},
      {"dng full-size strip", shared_fixture("raw/canon-eos350d.dng"), qp::kDisplay, 1, {3456, 2304},
       {1600, 1067}},
      {"arw preview past the end", fixture("sony-zv-e10-truncated.arw"), qp::kDisplay, 6, {120, 160},
       {120, 160}},
      {"dng uncompressed thumbnail", fixture("leica-m10-truncated.dng"), qp::kDisplay, 6, {120, 160},
       {120, 160}},
      {"orf", write_raw(dir, "a.orf", orf), qp::kThumb, 1, {1620, 1080}, {256, 171}},
      {"nrw", write_raw(dir, "a.nrw", generated), qp::kThumb, 1, {1620, 1080}, {256, 171}},
      {"pef", write_raw(dir, "a.pef", generated), qp::kThumb, 1, {1620, 1080}, {256, 171}},
      {"srw", write_raw(dir, "a.srw", generated), qp::kThumb, 1, {1620, 1080}, {256, 171}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = qp::decode_preview(photo_at(c.path, c.orientation), c.size);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(source_size(*got), c.source);
    EXPECT_EQ(pixel_size(*got), c.pixels);
  }
}

TEST(DecodeRawEmbedded, PortraitPreviewsComeOutUpright) {
  // The D70 fixture stores its picture turned and says so with orientation 8;
  // the generated card checks each orientation by its quadrant colours.
  TempDir dir;
  quorvane_fixture::RawRecipe recipe{.dng = true, .sub_ifd_jpegs = {card_jpeg(400, 200)}};
  const auto path = write_raw(dir, "card.dng", recipe);
  struct Case {
    uint16_t orientation;
    std::array<int, 3> top_left;
    std::array<int, 3> top_right;
  };
  const std::array<int, 3> red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1}, white{1, 1, 1};
  // The card has red and green on top, blue and white below. The pair of top corners differs for
  // all eight orientations, so two samples tell them apart without looking at the bottom half.
  const Case cases[] = {{1, red, green},  {2, green, red},  {3, white, blue}, {4, blue, white},
                        {5, red, blue},   {6, blue, red},   {7, white, green}, {8, green, white}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const auto got = qp::decode_preview(photo_at(path, c.orientation), qp::kThumb);
    ASSERT_TRUE(got) << got.error().message;
    const auto& px = *got->pixels;
    EXPECT_EQ(colour_at(px, 4, 4), c.top_left);
    // Column width - 5 mirrors column 4, so both samples sit four pixels in from their edge.
    EXPECT_EQ(colour_at(px, px.width - 5, 4), c.top_right);
  }
}

// Checks the start of each message and whether the failure would repeat for as long as the file
// stays the same. Missing files are the cases that may succeed later.
TEST(DecodePreview, NamesEachFailure) {
  TempDir dir;
  quorvane_test::write_file(dir / "text.cr2", "not a raw file");
  // The recipe lists no JPEGs, so the container can be read but offers nothing to decode.
  const auto empty = write_raw(dir, "empty.dng", {.dng = true, .make = "Maker"});
  auto jpeg = card_jpeg(64, 64);
  quorvane_test::write_file(dir / "damaged.jpg", std::string_view("\xFF\xD8\xFFgarbage"));
  const auto large = card_jpeg(640, 480);
  // Cutting off the last third leaves a readable header. The decoder reports the early end as a
  // mere warning, which jpeg::decode turns into a failure.
  quorvane_test::write_file(dir / "truncated.jpg", std::span(large).first(large.size() * 2 / 3));
  // Stray bytes before the end marker only draw a warning: the picture is whole.
  auto stray = jpeg;
  stray.insert(stray.end() - 2, {0x12, 0x34});
  quorvane_test::write_file(dir / "stray.jpg", stray);
  const auto recovered = qp::decode_preview(photo_at(dir / "stray.jpg"), qp::kThumb);
  ASSERT_TRUE(recovered) << recovered.error().message;
  EXPECT_EQ(pixel_size(*recovered), (Size2{64, 64}));
  // A 30000 x 20000 header in front of a tiny picture: refused before decoding.
  auto bomb = jpeg;
  // Starts after the two-byte start marker and looks for a baseline (C0) or progressive (C2) frame
  // header. The bound on i + 8 keeps the writes below inside the buffer.
  for (size_t i = 2; i + 8 < bomb.size(); ++i) {
    if (bomb[i] == 0xFF && (bomb[i + 1] == 0xC0 || bomb[i + 1] == 0xC2)) {
      // After the marker come two length bytes and one precision byte, so the height is at offsets
      // 5 and 6 and the width at 7 and 8, high byte first: 20000 is stored as 4E 20.
      bomb[i + 5] = 20000 >> 8;
      bomb[i + 6] = 20000 & 0xFF;
      bomb[i + 7] = 30000 >> 8;
      bomb[i + 8] = 30000 & 0xFF;
      break;
    }
  }
  quorvane_test::write_file(dir / "bomb.jpg", bomb);
  struct Case {
    const char* name;
    std::filesystem::path path;
    const char* prefix;
    bool lasting;  // a refusal of the bytes, not a failure of the system around them
  };
  const Case cases[] = {
      {"text named cr2", dir / "text.cr2", "no decoder: ", true},
      {"missing raw", dir / "missing.nef", "open: No such file or directory", false},
      {"raw without images", empty, "no embedded preview", true},
      {"raw placeholders only", fixture("CanonRaw.cr2"), "no embedded preview", true},
      {"broken raw thumbnail only", fixture("Nikon.nef"), "no embedded preview", true},
      {"damaged jpeg", dir / "damaged.jpg", "jpeg decode: ", true},
      {"truncated jpeg", dir / "truncated.jpg", "jpeg decode: Premature end of JPEG file", true},
      {"missing jpeg", dir / "missing.jpg", "jpeg decode: No such file or directory", false},
      {"decompression bomb", dir / "bomb.jpg", "jpeg decode: image too large (30000 x 20000 pixels)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = qp::decode_preview(photo_at(c.path), qp::kThumb);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with(c.prefix)) << got.error().message;
    EXPECT_EQ(qp::fails_while_unchanged(got.error()), c.lasting);
  }
}

// Makes JPEGs in pixel formats other than RGB. A null output pointer lets TurboJPEG allocate the
// buffer, so the bytes are copied out before tjFree releases it. The pitch of 0 means tightly
// packed rows.
std::vector<uint8_t> compress(const std::vector<uint8_t>& pixels, int width, int height, int format, int subsamp) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(tj, pixels.data(), width, 0, height, format, &out, &size, subsamp, 90, 0), 0);
  std::vector<uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

TEST(DecodePreview, ScalesJpegFilesToTheExactSize) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> jpeg;
    qp::PreviewSize size;
    Size2 source;
    Size2 pixels;
    // Left empty, the colour check is skipped and only the sizes count.
    std::optional<std::array<int, 3>> centre = std::nullopt;
  };
  const Case cases[] = {
      {"8000 x 10", card_jpeg(8000, 10), qp::kThumb, {8000, 10}, {256, 1}},
      {"8000 x 20", card_jpeg(8000, 20), qp::kThumb, {8000, 20}, {256, 1}},
      {"10 x 8000", card_jpeg(10, 8000), qp::kThumb, {10, 8000}, {1, 256}},
      {"camera size", card_jpeg(6000, 4000, 70), qp::kDisplay, {6000, 4000}, {1600, 1067}},
      {"within the limit", card_jpeg(200, 100), qp::kThumb, {200, 100}, {200, 100}},
      {"full size", card_jpeg(2000, 1000), qp::PreviewSize::full(), {2000, 1000}, {2000, 1000}},
      // Grey and CMYK sources become RGB before scaling, so thumbnails stay small.
      {"grey", compress(std::vector<uint8_t>(2000 * 1000, 200), 2000, 1000, TJPF_GRAY, TJSAMP_GRAY), qp::kThumb,
       {2000, 1000}, {256, 128}, std::array<int, 3>{1, 1, 1}},
      {"cmyk", compress([] {
         std::vector<uint8_t> v;
         // Read as inverted ink, cyan 255 with black 255 gives (255 * 255 + 127) / 255 = 255 for
         // red, while the zeros give 127 / 255 = 0 for green and blue. Read as plain ink the pixel
         // would be black.
         for (int i = 0; i < 1000 * 800; ++i) v.insert(v.end(), {255, 0, 0, 255});
         return v;
       }(), 1000, 800, TJPF_CMYK, TJSAMP_444),
       qp::kThumb, {1000, 800}, {256, 205}, std::array<int, 3>{1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / (std::string(c.name) + ".jpg");
    quorvane_test::write_file(path, c.jpeg);
    const auto got = qp::decode_preview(photo_at(path), c.size);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(source_size(*got), c.source);
    EXPECT_EQ(pixel_size(*got), c.pixels);
    // Has to stop the test on failure, because colour_at below indexes the data without a range
    // check.
    ASSERT_EQ(got->pixels->data.size(), size_t{c.pixels.w} * c.pixels.h * 3);
    if (c.centre) {
      EXPECT_EQ(colour_at(*got->pixels, c.pixels.w / 2, c.pixels.h / 2), *c.centre);
    }
  }
}

TEST(DecodePreview, JpegFilesFollowTheirOwnOrientation) {
  // Every file shows the same upright 640 x 455 picture once its tag is applied.
  const auto upright = qp::decode_preview(photo_at(shared_fixture("jpeg/orientation/orientation-1.jpg")), qp::kThumb);
  ASSERT_TRUE(upright) << upright.error().message;
  ASSERT_EQ(pixel_size(*upright), (Size2{256, 182}));
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const auto path = shared_fixture("jpeg/orientation/orientation-" + std::to_string(o) + ".jpg");
    EXPECT_EQ(qp::meta::read_photo(path).orientation, 1);  // the scan still leaves JPEGs alone
    const auto got = qp::decode_preview(photo_at(path), qp::kThumb);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(source_size(*got), (Size2{640, 455}));
    // Equal sizes are required before the loop below, which uses one index for both pixel buffers.
    ASSERT_EQ(pixel_size(*got), pixel_size(*upright));
    double diff = 0;
    for (size_t i = 0; i < got->pixels->data.size(); ++i) {
      diff += std::abs(int(got->pixels->data[i]) - int(upright->pixels->data[i]));
    }
    // The mean difference per channel byte must stay below 8 of 255 levels. An average tolerates
    // JPEG noise in single pixels, which an exact comparison would not.
    EXPECT_LT(diff / double(got->pixels->data.size()), 8.0);
  }
}

TEST(EncodeJpeg, RoundTripsAndRefusesBadInput) {
  const auto card = quorvane_fixture::quadrant_card(320, 200);
  const auto jpeg = qp::encode_jpeg(card, 82);
  ASSERT_TRUE(jpeg) << jpeg.error().message;
  TempDir dir;
  quorvane_test::write_file(dir / "card.jpg", *jpeg);
  const auto back = qp::decode_preview(photo_at(dir / "card.jpg"), qp::PreviewSize::full());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(pixel_size(*back), (Size2{320, 200}));
  // The point (300, 10) lies in the top right quadrant, which is green; a mirrored picture or
  // swapped channels would give another colour.
  EXPECT_EQ(colour_at(*back->pixels, 300, 10), (std::array<int, 3>{0, 1, 0}));

  // Each call breaks one condition of encode_jpeg: sides of zero, 5 bytes where 2 x 2 pixels need
  // 12, and a quality below 1.
  EXPECT_FALSE(qp::encode_jpeg(qp::RgbImage{}, 82));
  EXPECT_FALSE(qp::encode_jpeg(qp::RgbImage{2, 2, std::vector<uint8_t>(5)}, 82));
  EXPECT_FALSE(qp::encode_jpeg(card, 0));
}

}  // namespace
