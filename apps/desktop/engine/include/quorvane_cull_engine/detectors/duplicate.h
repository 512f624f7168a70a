#pragma once
// Near-duplicate and burst detection: a 64-bit perceptual hash per photo, and
// the grouping of a folder's photos into bursts (by capture time) and
// near-duplicate groups (by hash within a sliding time window).
//
// The hasher keeps its DCT table and resizer scratch, so it is used by one
// thread at a time; the grouping functions are pure and cannot fail. Labels are
// one optional group number per photo, in the order of the input: only groups
// of two or more photos are numbered, densely from 0.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorvane_cull_engine/detectors/pixels.h"

namespace quorvane_cull_engine::detectors::duplicate {

/// 64 bits, bit k in bit (k mod 8) of byte (k div 8). Compared only by Hamming distance.
using PHash = std::array<uint8_t, 8>;

/// Consecutive frames (in capture order) at most this many seconds apart share a burst.
inline constexpr double kBurstGapSeconds = 2.0;
/// A photo is compared only with groups whose latest timed member is this recent.
inline constexpr double kDuplicateWindowSeconds = 30.0;
/// Hashes that differ in fewer bits than this are near-duplicates.
inline constexpr int kDuplicateBelowBits = 7;

/// Mean-DCT perceptual hash: the grey image reduced to 16 × 16 with Lanczos3,
/// a two-dimensional unnormalised DCT-II, and each of the 64 top-left
/// coefficients compared with the mean of the 63 of them other than the DC
/// term (at or above the mean gives 1). An all-black image hashes to all ones.
class PerceptualHasher {
 public:
  PerceptualHasher();
  PHash hash(const GrayImage& grey);

 private:
  std::array<float, 16 * 16> m_cos;  // m_cos[k * 16 + n] = cos(π k (n + ½) / 16)
  Resizer m_resizer;
};

/// Number of differing bits.
int hamming(const PHash& a, const PHash& b);

/// Burst labels from capture times: chains of frames whose neighbouring gaps
/// (in time order) are at most 2 s. A photo without a time, or whose time is not
/// a number, is never in a burst. Numbers follow each burst's first position.
std::vector<std::optional<size_t>> group_bursts(std::span<const std::optional<double>> times);

/// Near-duplicate labels: photos are visited by capture time (untimed ones
/// last, by position); each joins the nearest group whose founder's hash is
/// within 6 bits and whose latest timed member is at most 30 s earlier, or
/// founds a new group. `hashes` and `times` have the same length. Numbers
/// follow the order in which the groups were founded.
std::vector<std::optional<size_t>> group_duplicates(std::span<const PHash> hashes,
                                                    std::span<const std::optional<double>> times);

}  // namespace quorvane_cull_engine::detectors::duplicate
