/*
 * Groups photos by time alone, or by perceptual hash within a time window, and gives each photo a
 * group number, or none when it stays alone. Both entry points work through timed photos in time
 * order, while labels stay indexed by input position. Bursts chain neighbouring times in a
 * union-find; duplicates compare each photo with the founders of earlier groups.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include "quorvane_cull_engine/detectors/duplicate.h"

namespace quorvane_cull_engine::detectors::duplicate {
namespace {

using Labels = std::vector<std::optional<size_t>>;

// A time that is not a number cannot be ordered or compared, so it counts as
// no time at all.
std::optional<double> usable(const std::optional<double>& t) {
  if (t && !std::isnan(*t)) return t;
  return std::nullopt;
}

struct UnionFind {
  std::vector<size_t> parent;

  explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t{0}); }

  size_t find(size_t i) {
    while (parent[i] != i) {
      // Path halving points each visited node at its grandparent, which keeps later walks short
      // although join ignores set sizes.
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }

  void join(size_t a, size_t b) {
    const size_t ra = find(a);
    const size_t rb = find(b);
    if (ra != rb) parent[ra] = rb;
  }

  Labels groups_of_two_or_more() {
    const size_t n = parent.size();
    std::vector<size_t> size(n, 0);
    for (size_t i = 0; i < n; ++i) ++size[find(i)];
    std::vector<std::optional<size_t>> number(n);
    Labels labels(n);
    size_t next = 0;
    for (size_t i = 0; i < n; ++i) {
      const size_t root = find(i);
      if (size[root] < 2) continue;
      // Numbers go out at the first position that meets a group: times 100, 101, 10, 11 give 0, 0,
      // 1, 1.
      if (!number[root]) number[root] = next++;
      labels[i] = number[root];
    }
    return labels;
  }
};

struct Group {
  std::optional<double> time;  // of the most recent timed member
  std::vector<size_t> members;
  size_t representative = 0;
};

}  // namespace

Labels group_bursts(std::span<const std::optional<double>> times) {
  std::vector<size_t> timed;
  for (size_t i = 0; i < times.size(); ++i) {
    if (usable(times[i])) timed.push_back(i);
  }
  std::stable_sort(timed.begin(), timed.end(),
                   [&](size_t a, size_t b) { return *times[a] < *times[b]; });
  UnionFind sets(times.size());
  for (size_t k = 1; k < timed.size(); ++k) {
    const double gap = *times[timed[k]] - *times[timed[k - 1]];
    // Two infinite times give a NaN gap, which fails this test and leaves them apart.
    if (gap <= kBurstGapSeconds) sets.join(timed[k - 1], timed[k]);
  }
  return sets.groups_of_two_or_more();
}

Labels group_duplicates(std::span<const PHash> hashes, std::span<const std::optional<double>> times) {
  const size_t n = std::min(hashes.size(), times.size());
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const auto ta = usable(times[a]);
    const auto tb = usable(times[b]);
    if (ta && tb) return *ta < *tb;
    return ta.has_value() && !tb.has_value();
  });

  std::vector<Group> groups;
  for (size_t p : order) {
    const auto t = usable(times[p]);
    Group* best = nullptr;
    // Starting at the limit makes it exclusive, and the strict comparison below leaves a tie with
    // the older group.
    int best_distance = kDuplicateBelowBits;
    for (Group& g : groups) {
      // The negated test also skips a group when the gap is NaN. A photo without a time skips no
      // group.
      if (t && g.time && !(*t - *g.time <= kDuplicateWindowSeconds)) continue;
      const int d = hamming(hashes[p], hashes[g.representative]);
      if (d < best_distance) {
        best = &g;
        best_distance = d;
      }
    }
    if (best != nullptr) {
      best->members.push_back(p);
      // Timed photos arrive in ascending order, so this only moves the window forward; an untimed
      // member leaves it where it was.
      if (t) best->time = t;
    } else {
      groups.push_back(Group{t, {p}, p});
    }
  }

  Labels labels(n);
  size_t next = 0;
  for (const Group& g : groups) {
    if (g.members.size() < 2) continue;
    for (size_t m : g.members) labels[m] = next;
    ++next;
  }
  return labels;
}

}  // namespace quorvane_cull_engine::detectors::duplicate
