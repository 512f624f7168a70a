/*
 * Feeds hand-made measurements to cull_batch, so flags, scores, reasons and group numbers can be
 * checked without decoding an image. The inputs hold pointers to their analyses, so each test
 * keeps those alive as local values until the call has returned.
 */
#include "quorvane_cull_engine/batch/verdicts.h"

#include <gtest/gtest.h>

namespace quorvane_cull_engine::batch {
namespace {

using analyze::PhotoAnalysis;
using detectors::duplicate::PHash;
constexpr auto none = std::nullopt;

// The soft score is left unset on purpose of the checks below: cull_batch works it out again from
// the sharpness it settles on.
PhotoAnalysis measured(double sharpness, std::optional<double> clipped = none, PHash hash = {}) {
  PhotoAnalysis a;
  a.sharpness = sharpness;
  a.clipped = clipped;
  a.phash = hash;
  return a;
}

// Hashes far apart from each other, so photos only group where a test says so.
PHash scene(uint8_t k) {
  // Two of the eight bytes are set, 16 bits in all. Different values of k below 8 share at most
  // one of those bytes, so their hashes differ in at least 16 bits; k and k + 8 give the same
  // hash.
  PHash h{};
  h[k % 8] = 0xFF;
  h[(k + 3) % 8] = 0xFF;
  return h;
}

TEST(CullBatch, NoInputsNoResults) { EXPECT_TRUE(cull_batch({}).empty()); }

// Each case is a batch of a single photo, so no group can affect the flag.
TEST(CullBatch, OneFlagByPrecedence) {
  struct Case {
    const char* name;
    // The initialisers below run in the order capture time, face sharpness, analysis, closed eyes.
    BatchInput input;
    PhotoAnalysis analysis;
    Flag flag;
    std::optional<double> score;
    double sharpness;
  };
  // The expected soft scores fall in a straight line from 1 at sharpness 0 to nothing at 22: 5.5
  // gives 0.75 and 11 gives 0.5.
  Case cases[] = {
      {"closed eyes beat soft and clipped", {none, 3.0, nullptr, true}, measured(1.0, 0.9),
       Flag::EyesClosed, none, 3.0},
      {"sharp face on a blurred background", {none, 60.0, nullptr, false}, measured(10.0),
       Flag::None, none, 60.0},
      {"blurred face in a sharp photo", {none, 5.5, nullptr, false}, measured(500.0), Flag::Soft,
       0.75, 5.5},
      {"no face: whole-photo sharpness", {none, none, nullptr, false}, measured(11.0), Flag::Soft,
       0.5, 11.0},
      {"soft beats clipped", {none, none, nullptr, false}, measured(0.0, 1.0), Flag::Soft, 1.0, 0.0},
      {"22.0 is not soft, clipped still counts", {none, none, nullptr, false}, measured(22.0, 0.42),
       Flag::Exposure, 0.42, 22.0},
      {"nothing to flag", {none, none, nullptr, false}, measured(22.0), Flag::None, none, 22.0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The analysis sits beside the input in the same case, so its address can only be filled in
    // once the array exists.
    c.input.analysis = &c.analysis;
    const auto results = cull_batch(std::span(&c.input, 1));
    ASSERT_EQ(results.size(), 1u);
    const CullResult& r = results[0];
    EXPECT_EQ(r.flag, c.flag);
    EXPECT_EQ(r.score, c.score);
    EXPECT_EQ(r.sharpness, c.sharpness);
    EXPECT_EQ(r.reason.has_value(), c.flag != Flag::None);
  }
}

TEST(CullBatch, ReasonTexts) {
  // The first two inputs share this analysis and differ only in the closed eyes, so the reason
  // must change with that alone.
  const PhotoAnalysis soft = measured(1.0);
  const PhotoAnalysis clipped = measured(100.0, 0.5, scene(1));
  // Used for two inputs, whose hashes are therefore identical; sharp and unclipped, they have only
  // the duplicate left to report.
  const PhotoAnalysis twin = measured(100.0, none, scene(2));
  const std::vector<BatchInput> inputs = {
      {none, none, &soft, true}, {none, none, &soft, false}, {none, none, &clipped, false},
      {none, none, &twin, false}, {none, none, &twin, false},
  };
  const auto r = cull_batch(inputs);
  ASSERT_EQ(r.size(), inputs.size());
  EXPECT_EQ(r[0].reason, "Subject's eyes are closed");
  EXPECT_EQ(r[1].reason, "Looks soft or out of focus");
  EXPECT_EQ(r[2].reason, "Highlights or shadows are clipped");
  EXPECT_EQ(r[3].reason, "Near-identical to other shots");
  EXPECT_EQ(r[4].flag, Flag::Duplicate);
}

TEST(CullBatch, GroupsAreKeptWhateverTheFlagAndNeverShareNumbers) {
  // Photos 0 and 1: the same scene 1 s apart (a duplicate pair and a burst).
  // Photos 2 and 3: different scenes 1 s apart (a burst only). Photo 4: alone.
  const PhotoAnalysis a = measured(300.0, none, scene(0));
  // Soft and clipped as well, so its flag shows that closed eyes win and its group that a flag
  // does not remove a photo from its duplicates.
  const PhotoAnalysis a_closed = measured(5.0, 0.8, scene(0));
  const PhotoAnalysis b = measured(300.0, none, scene(1));
  const PhotoAnalysis c = measured(300.0, none, scene(2));
  const PhotoAnalysis d = measured(300.0, none, scene(4));
  const std::vector<BatchInput> inputs = {
      {100.0, none, &a, false}, {101.0, none, &a_closed, true}, {200.0, none, &b, false},
      {201.0, none, &c, false}, {500.0, none, &d, false},
  };
  const auto r = cull_batch(inputs);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].flag, Flag::Duplicate);
  EXPECT_EQ(r[1].flag, Flag::EyesClosed);
  EXPECT_EQ(r[1].score, none);
  EXPECT_EQ(r[0].duplicate_group, 0u);
  EXPECT_EQ(r[1].duplicate_group, 0u);
  // The page shows the duplicate group first, so the bursts count on from 1.
  EXPECT_EQ(r[0].burst_group, 1u);
  EXPECT_EQ(r[1].burst_group, 1u);
  // A burst alone is no verdict.
  EXPECT_EQ(r[2].flag, Flag::None);
  EXPECT_EQ(r[2].duplicate_group, none);
  // This is the second burst, number 1 before the single duplicate group is added.
  EXPECT_EQ(r[2].burst_group, 2u);
  EXPECT_EQ(r[3].burst_group, 2u);
  EXPECT_EQ(r[4].burst_group, none);
  EXPECT_EQ(r[4].duplicate_group, none);
}

TEST(CullBatch, UndecodablePhotosAreSoftAndGroupTogether) {
  // The stand-in for a preview that failed: sharpness 0, all clipped, all-ones hash.
  const PhotoAnalysis black = measured(0.0, 1.0, PHash{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  const std::vector<BatchInput> inputs = {{none, none, &black, false}, {none, none, &black, false}};
  const auto results = cull_batch(inputs);
  ASSERT_EQ(results.size(), inputs.size());
  for (const CullResult& r : results) {
    EXPECT_EQ(r.flag, Flag::Soft);
    EXPECT_EQ(r.score, 1.0);
    EXPECT_EQ(r.sharpness, 0.0);
    // Being flagged Soft does not take the photos out of the group that their equal hashes put
    // them in.
    EXPECT_EQ(r.duplicate_group, 0u);
  }
}

}  // namespace
}  // namespace quorvane_cull_engine::batch
