/*
 * Checks the JSON for one photo, then opening and focusing on temporary folders. The opening tests
 * cover both outcomes: a failure must change neither the session nor the counter, and a success
 * must replace the session whole, cache included. SESSION is shared by the whole process, so they
 * compare it with an earlier reading rather than with fixed numbers. Prefetching runs in the
 * background, so the focus test polls for its effect.
 */
#include "cull/session.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/waiting.h"

namespace quorvane_lib::cull {
namespace {

namespace fs = std::filesystem;
using preview::PhotoMeta;
using quorvane_test::TempDir;

TEST(PhotoDto, CarriesEveryKeyWithTheShortestAspect) {
  struct Case {
    const char* name;
    PhotoMeta photo;
    std::string want;
  };
  PhotoMeta plain;
  plain.path = "/shoot/IMG_1.CR2";
  plain.camera = "Canon EOS R5";
  // Each case starts as a copy of the one before and changes little, so `wide` differs from
  // `turned` in its orientation alone.
  PhotoMeta turned = plain;
  turned.dims = std::pair<uint32_t, uint32_t>{6000, 4000};
  turned.orientation = 6;
  PhotoMeta wide = turned;
  wide.orientation = 1;
  PhotoMeta broken;
  broken.path = fs::path("/shoot") / std::string("bad\xff.jpg");
  // An error changes just the error key; the other keys still have to be present.
  broken.error = "metadata: no tags";
  const Case cases[] = {
      {"no pixel size gives 1.5", plain,
       R"({"id":"7","name":"IMG_1.CR2","thumbUrl":"preview://localhost/7?s=t&v=3",)"
       R"("displayUrl":"preview://localhost/7?s=d&v=3","aspect":1.5,"flag":null,"group":null,"quality":0.0,)"
       R"("camera":"Canon EOS R5","error":null})"},
      {"orientation 6 turns the aspect", turned,
       R"({"id":"7","name":"IMG_1.CR2","thumbUrl":"preview://localhost/7?s=t&v=3",)"
       R"("displayUrl":"preview://localhost/7?s=d&v=3","aspect":0.6666667,"flag":null,"group":null,)"
       R"("quality":0.0,"camera":"Canon EOS R5","error":null})"},
      {"orientation 1 keeps it", wide,
       R"({"id":"7","name":"IMG_1.CR2","thumbUrl":"preview://localhost/7?s=t&v=3",)"
       R"("displayUrl":"preview://localhost/7?s=d&v=3","aspect":1.5,"flag":null,"group":null,"quality":0.0,)"
       R"("camera":"Canon EOS R5","error":null})"},
      {"a name that is not UTF-8, and an error", broken,
       R"({"id":"7","name":"?","thumbUrl":"preview://localhost/7?s=t&v=3",)"
       R"("displayUrl":"preview://localhost/7?s=d&v=3","aspect":1.5,"flag":null,"group":null,"quality":0.0,)"
       R"("camera":"","error":"metadata: no tags"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(photo_dto(c.photo, 7, 3).dump(), c.want);
  }
}

TEST(OpenFolder, FailuresLeaveTheSessionAndTheCounterAlone) {
  CullState state;
  TempDir empty;
  // Gives the folder a file that isn't a photo, so the scan has something to pass over, and serves
  // below as a path that exists but isn't a directory.
  std::ofstream(empty.path() / "notes.txt") << "not a photo";
  const uint64_t before = SESSION.load();

  auto missing = cull_open_folder((empty.path() / "missing").string(), state);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "not a folder: " + (empty.path() / "missing").string());
  auto file = cull_open_folder((empty.path() / "notes.txt").string(), state);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message, "not a folder: " + (empty.path() / "notes.txt").string());
  auto nothing = cull_open_folder(empty.path().string(), state);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message, "no photos (RAW or JPEG) in that folder");

  EXPECT_EQ(SESSION.load(), before);
  // The state began without a session, and none of the three failures may have stored one.
  EXPECT_EQ(state.session, nullptr);
  cull_focus(5, state);  // without a session: nothing happens
  EXPECT_EQ(state.session, nullptr);
}

TEST(OpenFolder, EachOpenIsANewSessionWithTheNextGeneration) {
  CullState state;
  TempDir shoot;
  // Copied in reverse, so the order expected below can't come from the order of creation.
  for (const char* name : {"burst-2.jpg", "burst-1.jpg"}) {
    fs::copy_file(quorvane_test::shared_fixture(std::string("jpeg/burst/") + name), shoot.path() / name);
  }
  auto first = cull_open_folder(shoot.path().string(), state);
  ASSERT_TRUE(first) << first.error().message;
  // This reference keeps the first session alive after it is replaced. Its cache can then still be
  // inspected, and its address can't be reused by the second session, which the pointer
  // comparisons below depend on.
  const auto first_session = state.session;
  const uint64_t generation = SESSION.load();
  ASSERT_EQ(first->size(), 2u);
  // Files without capture times follow in path order.
  EXPECT_EQ((*first)[0]["name"], "burst-1.jpg");
  EXPECT_EQ((*first)[1]["id"], "1");
  EXPECT_EQ((*first)[1]["thumbUrl"], "preview://localhost/1?s=t&v=" + std::to_string(generation));

  auto failed = cull_open_folder((shoot.path() / "nope").string(), state);
  ASSERT_FALSE(failed);
  // An open that fails while a session exists must keep that very session, not an equal one.
  EXPECT_EQ(state.session, first_session);

  // A full-size preview, which prefetching never makes, marks the first cache.
  const preview::PhotoMeta& photo = (*first_session->photos)[0];
  ASSERT_TRUE(first_session->store->get_or_decode(photo, preview::PreviewSize::full()));

  auto second = cull_open_folder(shoot.path().string(), state);
  ASSERT_TRUE(second);
  // Exactly one step, although a failed open came in between.
  EXPECT_EQ(SESSION.load(), generation + 1);
  EXPECT_NE(state.session, first_session);
  EXPECT_EQ((*second)[0]["displayUrl"], "preview://localhost/0?s=d&v=" + std::to_string(generation + 1));
  // The same folder again starts with an empty cache of its own.
  EXPECT_TRUE(first_session->store->contains(photo, preview::PreviewSize::full()));
  EXPECT_FALSE(state.session->store->contains((*state.session->photos)[0], preview::PreviewSize::full()));
}

TEST(CullFocus, ReAimsPrefetchingAtTheFocusedPhoto) {
  CullState state;
  TempDir shoot;
  // More photos than the opening focus prefetches (thumbnails up to 40 ahead).
  constexpr int kPhotos = 50;
  for (int i = 0; i < kPhotos; ++i) {
    // Adding 100 gives every name three digits, photo-100 to photo-149, so path order matches the
    // loop's order.
    fs::copy_file(quorvane_test::shared_fixture("jpeg/orientation/orientation-1.jpg"),
                  shoot.path() / ("photo-" + std::to_string(100 + i) + ".jpg"));
  }
  ASSERT_TRUE(cull_open_folder(shoot.path().string(), state));
  // These references point into the current session and stay valid because nothing below opens
  // another folder.
  const auto& photos = *state.session->photos;
  const preview::PreviewStore& store = *state.session->store;
  // Index 48 lies beyond the reach of the opening focus on index 0, so finding it later must be
  // due to cull_focus.
  EXPECT_FALSE(store.contains(photos[kPhotos - 2], preview::kDisplay));

  cull_focus(UINT64_MAX, state);  // past the end: nothing to prefetch, and no harm
  cull_focus(kPhotos - 2, state);
  // Around the focus on 48, this waits for the photo itself, the next one, 49, and one behind it,
  // 45. The decodes run on other threads, so a single check could come too early.
  EXPECT_TRUE(quorvane_test::eventually([&] {
    return store.contains_jpeg(photos[kPhotos - 2], preview::kDisplay) &&
           store.contains_jpeg(photos[kPhotos - 1], preview::kDisplay) &&
           store.contains_jpeg(photos[kPhotos - 5], preview::kDisplay);
  }));
}

}  // namespace
}  // namespace quorvane_lib::cull
