#include "platform/linux/watch_moves.h"

#include <gtest/gtest.h>

namespace quorvane::platform::watch_moves {
namespace {

using namespace std::chrono_literals;
using Side = Half::Side;
using Kind = Move::Kind;

// One step of a case: a half read at `at`, or (no half) the watcher waking at
// `at` to decide what is due.
struct Step {
  std::chrono::milliseconds at;
  std::optional<Half> half;
};

Step from(std::chrono::milliseconds at, uint32_t cookie, const char* path, std::vector<int> watches = {1}) {
  return {at, Half{Side::from, cookie, path, std::move(watches)}};
}
Step to(std::chrono::milliseconds at, uint32_t cookie, const char* path) {
  return {at, Half{Side::to, cookie, path, {}}};
}
Step wake(std::chrono::milliseconds at) { return {at, std::nullopt}; }

TEST(WatchMoves, PairsHalvesAcrossReadsAndDecidesTheRestInTime) {
  const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(kPairingWindow);
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Move> want;
  };
  const Case cases[] = {
      {"both halves in one read", {from(0ms, 7, "/w/a"), to(0ms, 7, "/w/b"), wake(0ms)},
       {{Kind::within, "/w/a", "/w/b", {1}}}},
      {"the halves in two reads, the queue empty in between",
       {from(0ms, 7, "/w/a"), wake(0ms), wake(1ms), to(2ms, 7, "/w/b"), wake(2ms)},
       {{Kind::within, "/w/a", "/w/b", {1}}}},
      {"the other half late but before its time is up",
       {from(0ms, 7, "/w/a"), wake(window - 1ms), to(window - 1ms, 7, "/w/b")},
       {{Kind::within, "/w/a", "/w/b", {1}}}},
      {"no other half: the folder left once its time is up",
       {from(0ms, 7, "/w/a", {1, 2}), wake(1ms), wake(window - 1ms), wake(window)},
       {{Kind::out, "/w/a", "", {1, 2}}}},
      {"the other half after the time is up comes from outside",
       {from(0ms, 7, "/w/a"), wake(window), to(window + 1ms, 7, "/w/b")},
       {{Kind::out, "/w/a", "", {1}}, {Kind::in, "", "/w/b", {}}}},
      {"a moved-to alone came from outside", {to(0ms, 7, "/w/b")}, {{Kind::in, "", "/w/b", {}}}},
      {"renames interleaved pair by cookie",
       {from(0ms, 1, "/w/a", {1}), from(0ms, 2, "/w/c", {3}), wake(0ms), to(1ms, 2, "/w/d"), to(1ms, 1, "/w/b")},
       {{Kind::within, "/w/c", "/w/d", {3}}, {Kind::within, "/w/a", "/w/b", {1}}}},
      {"one folder out and another in, in the same breath",
       {from(0ms, 1, "/w/a"), to(0ms, 2, "/w/b"), wake(window)},
       {{Kind::in, "", "/w/b", {}}, {Kind::out, "/w/a", "", {1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pending pending;
    const Clock::time_point start{};
    std::vector<Move> got;
    for (const Step& s : c.steps) {
      if (s.half) {
        if (auto move = feed(pending, *s.half, start + s.at)) got.push_back(*move);
      } else {
        for (auto& move : expire(pending, start + s.at)) got.push_back(move);
      }
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(WatchMoves, AHeldFolderHoldsItsWatchesUntilDecided) {
  const Clock::time_point start{};
  Pending pending;
  EXPECT_FALSE(next_deadline(pending));
  feed(pending, Half{Side::from, 1, "/w/a", {4, 5}}, start);
  feed(pending, Half{Side::from, 2, "/w/c", {6}}, start + 10ms);
  EXPECT_EQ(next_deadline(pending), start + kPairingWindow);
  EXPECT_TRUE(is_held(pending, 5));
  EXPECT_FALSE(is_held(pending, 7));

  // The folder came back under another rename: its watch is live again and
  // no longer goes when the old half's time is up.
  EXPECT_TRUE(take_back(pending, 5));
  EXPECT_FALSE(take_back(pending, 5));
  EXPECT_FALSE(is_held(pending, 5));
  const auto gone = expire(pending, start + kPairingWindow);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].watches, std::vector<int>{4});
  EXPECT_EQ(next_deadline(pending), start + 10ms + kPairingWindow);
}

// What a held folder reports waits for its rename to be decided; so does the
// other half of a rename whose first half waits. The rest passes at once.
TEST(WatchMoves, KeepsWhatAHeldFolderReportsUntilItsRenameIsDecided) {
  struct Case {
    const char* name;
    bool left;  // the folder left the tree instead of being renamed within it
  };
  for (const Case c : {Case{"renamed within", false}, Case{"gone from the tree", true}}) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start{};
    Pending pending;
    feed(pending, Half{Side::from, 1, "/w/a", {4, 5}}, start);  // folder a (watch 4) and a/sub (watch 5)
    Event made{4, 0x100, 0, "x.jpg"};
    Event elsewhere{7, 0x100, 0, "y.jpg"};
    Event sub_from{5, 0x40, 9, "z.jpg"};   // a file moved from a/sub ...
    Event sub_to{7, 0x80, 9, "z.jpg"};     // ... to a folder not held
    Event other_to{7, 0x80, 10, "v.jpg"};  // a rename of its own
    const std::vector<Event> kept_in_order = {made, sub_from, sub_to};
    EXPECT_TRUE(keep(pending, made));
    EXPECT_FALSE(keep(pending, elsewhere));
    EXPECT_TRUE(keep(pending, sub_from));
    EXPECT_TRUE(keep(pending, sub_to));
    EXPECT_FALSE(keep(pending, other_to));
    EXPECT_TRUE(release(pending).empty());  // still held

    if (c.left) {
      EXPECT_EQ(expire(pending, start + kPairingWindow).size(), 1u);
    } else {
      EXPECT_TRUE(feed(pending, Half{Side::to, 1, "/w/b", {}}, start + 1ms));
    }
    EXPECT_EQ(release(pending), kept_in_order);
    EXPECT_TRUE(pending.kept.empty());
  }
}

}  // namespace
}  // namespace quorvane::platform::watch_moves
