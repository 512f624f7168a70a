#include "lib/watched_photos.h"

#include <gtest/gtest.h>

namespace quorvane_lib {
namespace {

FileStamp file(ino_t inode, off_t size = 1) { return {1, inode, size, {100, 0}}; }

// The path a file is known at; empty when it is not known.
std::string path_of(WatchedPhotos& photos, const FileStamp& f) {
  const auto* entry = photos.of_file(f);
  return entry ? entry->first : "";
}

// Moves keep every photo findable by its file, what a move or a put replaces
// is no longer found by its file, and a file another photo took since stays
// that photo's.
TEST(WatchedPhotos, FindsEachPhotoByItsFileWhereverItMoved) {
  WatchedPhotos photos;
  photos.put("/w/tmp/a.jpg", {file(1), nullptr, false});
  photos.put("/w/tmp/b.jpg", {file(2), nullptr, false});
  photos.put("/w/tmp2/c.jpg", {file(3), nullptr, false});

  EXPECT_EQ(photos.under("/w/tmp"), (std::vector<std::string>{"/w/tmp/a.jpg", "/w/tmp/b.jpg"}));
  EXPECT_FALSE(photos.move("/w/tmp/a.jpg", "/w/shoot/a.jpg"));
  EXPECT_EQ(path_of(photos, file(1)), "/w/shoot/a.jpg");
  EXPECT_EQ(photos.at("/w/tmp/a.jpg"), nullptr);

  // A move onto a photo's path replaces it.
  const auto replaced = photos.move("/w/shoot/a.jpg", "/w/tmp/b.jpg");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->file.inode, 2u);
  EXPECT_EQ(path_of(photos, file(2)), "");
  EXPECT_EQ(path_of(photos, file(1)), "/w/tmp/b.jpg");
  EXPECT_EQ(photos.size(), 2u);

  // A newer file in a photo's place: found by the new file, not the old.
  photos.change_file("/w/tmp/b.jpg", file(4));
  EXPECT_EQ(path_of(photos, file(1)), "");
  EXPECT_EQ(path_of(photos, file(4)), "/w/tmp/b.jpg");

  // A photo put where another's file was already known takes the file; the
  // other going later leaves it.
  photos.put("/w/d.jpg", {file(3), nullptr, false});
  EXPECT_EQ(path_of(photos, file(3)), "/w/d.jpg");
  photos.put("/w/tmp2/c.jpg", {file(5), nullptr, true});
  EXPECT_EQ(path_of(photos, file(3)), "/w/d.jpg");
  EXPECT_TRUE(photos.at("/w/tmp2/c.jpg")->missed);

  photos.clear();
  EXPECT_EQ(photos.size(), 0u);
  EXPECT_EQ(path_of(photos, file(4)), "");
}

}  // namespace
}  // namespace quorvane_lib
