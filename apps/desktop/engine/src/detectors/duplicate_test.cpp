#include "quorvane_cull_engine/detectors/duplicate.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace quorvane_cull_engine::detectors::duplicate {
namespace {

using Times = std::vector<std::optional<double>>;
using Labels = std::vector<std::optional<size_t>>;
constexpr auto none = std::nullopt;
const double nan = std::numeric_limits<double>::quiet_NaN();

// A hash that differs from all-zero in its first `bits` bits.
PHash bits_set(int bits, int from = 0) {
  PHash h{};
  for (int k = from; k < from + bits; ++k) h[k / 8] = static_cast<uint8_t>(h[k / 8] | (1 << (k % 8)));
  return h;
}

TEST(PerceptualHash, KnownImages) {
  PerceptualHasher hasher;
  // Every DCT coefficient of a black image is 0, equal to their mean.
  EXPECT_EQ(hasher.hash(GrayImage{8, 8, std::vector<uint8_t>(64, 0)}),
            (PHash{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // A uniform grey: its brightness, the DC term, lies far above the mean of
  // the other coefficients (all about 0), so bit 0 is set.
  EXPECT_EQ(hasher.hash(GrayImage{40, 30, std::vector<uint8_t>(1200, 128)})[0] & 1, 1);
}

TEST(PerceptualHash, TellsScenesApartAndIgnoresScale) {
  // Coarse random blocks, so the 16 × 16 reduction keeps the structure.
  auto blocks = [](uint32_t seed, uint32_t scale) {
    std::mt19937 random(seed);
    std::vector<uint8_t> cells(8 * 6);
    for (auto& c : cells) c = static_cast<uint8_t>(random() % 256);
    GrayImage g{8 * scale, 6 * scale, {}};
    for (uint32_t y = 0; y < g.height; ++y) {
      for (uint32_t x = 0; x < g.width; ++x) g.data.push_back(cells[(y / scale) * 8 + x / scale]);
    }
    return g;
  };
  PerceptualHasher hasher;
  const PHash scene = hasher.hash(blocks(1, 40));
  EXPECT_LT(hamming(scene, hasher.hash(blocks(1, 80))), kDuplicateBelowBits);
  EXPECT_GE(hamming(scene, hasher.hash(blocks(2, 40))), kDuplicateBelowBits);
  // The detail coefficients spread about their own mean, so a busy picture
  // sets about half of the bits: the overall brightness must not push the
  // mean up and leave nearly all of them 0.
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    EXPECT_NEAR(hamming(hasher.hash(blocks(seed, 40)), PHash{}), 32, 12) << "bits set";
  }
}

TEST(Hamming, CountsDifferingBits) {
  EXPECT_EQ(hamming(PHash{}, PHash{}), 0);
  EXPECT_EQ(hamming(PHash{}, bits_set(64)), 64);
  EXPECT_EQ(hamming(bits_set(6), bits_set(6, 3)), 6);
}

TEST(GroupBursts, ChainsOfGapsUpToTwoSeconds) {
  struct Case {
    const char* name;
    Times times;
    Labels want;
  };
  const Case cases[] = {
      {"no photos", {}, {}},
      {"one photo", {1.0}, {none}},
      {"gaps of exactly 2 s join, 2.5 s does not", {0.0, 2.0, 4.0, 6.5}, {0, 0, 0, none}},
      {"equal times", {5.0, 5.0}, {0, 0}},
      {"untimed never joins", {1.0, none, 1.5}, {0, none, 0}},
      {"not a number never joins", {1.0, nan, 1.5, nan}, {0, none, 0, none}},
      {"numbers follow position, not time",
       {100.0, 101.0, 10.0, 11.0, 50.0, 0.0, 1.0},
       {0, 0, 1, 1, none, 2, 2}},
      {"sorted by time before chaining", {4.0, 0.0, 2.0, 9.0}, {0, 0, 0, none}},
      {"infinite times do not join each other",
       {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
       {none, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(group_bursts(c.times), c.want);
  }
}

TEST(GroupDuplicates, FounderHashWithinASlidingWindow) {
  const PHash a{};
  struct Case {
    const char* name;
    std::vector<PHash> hashes;
    Times times;
    Labels want;
  };
  const Case cases[] = {
      {"no photos", {}, {}, {}},
      {"one photo", {a}, {0.0}, {none}},
      {"6 bits apart join", {a, bits_set(6)}, {0.0, 1.0}, {0, 0}},
      {"7 bits apart do not", {a, bits_set(7)}, {0.0, 1.0}, {none, none}},
      {"exactly 30 s joins", {a, a}, {0.0, 30.0}, {0, 0}},
      {"30.5 s does not", {a, a}, {0.0, 30.5}, {none, none}},
      {"the window slides with the latest member", {a, a, a, a}, {0.0, 25.0, 50.0, 75.0},
       {0, 0, 0, 0}},
      // Photo 2 is 5 bits from photo 1 but 8 from the founder, photo 0.
      {"compared with the founder only", {a, bits_set(3), bits_set(8)}, {0.0, 1.0, 2.0},
       {0, 0, none}},
      {"untimed photos see every group", {a, bits_set(20), a}, {0.0, 500.0, none},
       {0, none, 0}},
      {"untimed photos at both ends group", {a, bits_set(30), bits_set(50), a},
       {none, 0.0, 1.0, none}, {0, none, none, 0}},
      // Untimed photos are visited after every timed one: here the timed
      // photos found the group and the untimed one joins it. Visited in
      // position order, the untimed photo would found it with its own hash,
      // and photo 2 (10 bits from it) would be left out.
      {"untimed photos come after the timed ones", {bits_set(4), a, bits_set(6, 4)},
       {none, 0.0, 1.0}, {0, 0, 0}},
      {"numbers follow the founders' visit order", {a, bits_set(30), a, bits_set(30)},
       {10.0, 0.0, 11.0, 1.0}, {1, 0, 1, 0}},
      {"no gaps between numbers", {a, bits_set(20), bits_set(40), bits_set(40)},
       {0.0, 1.0, 2.0, 3.0}, {none, none, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(group_duplicates(c.hashes, c.times), c.want);
  }
}

TEST(GroupDuplicates, NearerGroupWinsAndTiesGoToTheOlder) {
  // Founders f0 (all zero) and f1 (bits 0-7 set) are 8 bits apart, so each
  // founds its own group; a second member keeps each group labelled.
  const PHash f0{};
  const PHash f1 = bits_set(8);
  const Times times{0.0, 1.0, 2.0, 3.0, 4.0};
  // Bits 0-5: 6 from f0, 2 from f1; bits 6-7: 2 from f0, 6 from f1.
  EXPECT_EQ(group_duplicates(std::vector{f0, f1, bits_set(6), f0, f1}, times),
            (Labels{0, 1, 1, 0, 1}));
  EXPECT_EQ(group_duplicates(std::vector{f0, f1, bits_set(2, 6), f0, f1}, times),
            (Labels{0, 1, 0, 0, 1}));
  // Bits 0-3 set: 4 from each founder; the group founded first wins.
  EXPECT_EQ(group_duplicates(std::vector{f0, f1, bits_set(4), f0, f1}, times),
            (Labels{0, 1, 0, 0, 1}));
}

}  // namespace
}  // namespace quorvane_cull_engine::detectors::duplicate
