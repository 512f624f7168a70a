/*
 * Checks the path from a folder of photos to a sorted list: which names count as photos, how
 * capture time and camera text are derived, how entries are ordered, and what is kept when a file
 * can't be read. The pure functions are tested first with tables of text. The file tests then
 * combine sample photos, generated RAW files and temporary folders, and take some expected times
 * from parse_capture itself, whose arithmetic the earlier tables pin to fixed numbers.
 */
#include "quorvane_cull_engine/preview/meta.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "raw_fixture.h"
#include "support/fixtures.h"

namespace qp = quorvane_cull_engine::preview;
using quorvane_test::fixture;
using quorvane_test::shared_fixture;
using quorvane_test::TempDir;

namespace {

TEST(HasExt, MatchesTheListsIgnoringLetterCase) {
  struct Case {
    const char* name;
    bool raw;
    bool jpeg;
  };
  // Only the text after the last dot of the file name counts, and a dot in first place starts no
  // extension. So ".cr2" matches nothing while "._IMG_0001.CR2" is a RAW name, "a.cr2.bak" fails
  // on "bak", and the dot in "dir.d" is not looked at. A trailing blank is part of the extension
  // and spoils the match.
  const Case cases[] = {
      {"IMG_0001.CR2", true, false},  {"IMG_0002.Cr3", true, false},  {"x.nEf", true, false},
      {"a.srw", true, false},         {"photo.JPG", false, true},     {"photo2.jpeg", false, true},
      {"a.tiff", false, false},       {"b.heic", false, false},       {"c.png", false, false},
      {"notes.txt", false, false},    {".cr2", false, false},         {"._IMG_0001.CR2", true, false},
      {"trailing.", false, false},    {"noext", false, false},        {"dir.d/file", false, false},
      {"a.cr2.bak", false, false},    {"a.jpg.cr2", true, false},     {"a.JPEG ", false, false},
      {"caf\xc3\xa9.cr2", true, false}, {"x.\xff\xfe", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qp::has_ext(c.name, qp::kRawExtensions), c.raw);
    EXPECT_EQ(qp::has_ext(c.name, qp::kJpegExtensions), c.jpeg);
  }
}

TEST(ParseCapture, ReadsDatesAsUtcWithTheFraction) {
  struct Case {
    const char* name;
    std::optional<const char*> date;
    std::optional<const char*> sub;
    std::optional<double> want;
  };
  // 2024:03:15 is day 19797 since 1970, and 14:30:05 is second 52205 of it: 19797 * 86400 + 52205
  // = 1710513005. An unset clock still yields a time: month 0 counts from March of the year
  // before, giving day -719560 and so -62169984000. The text is split at its first blank, so a
  // second blank lands in the hour and is refused. A bad fraction costs only the fraction, a bad
  // date or time the whole result. The overflow rows each stop at a different step, from parsing
  // the year to multiplying the hours.
  const Case cases[] = {
      {"date and fraction", "2024:03:15 14:30:05", "12", 1710513005.12},
      {"leap day", "2000:02:29 00:00:00", std::nullopt, 951782400.0},
      {"surrounding blanks", "  2024:03:15 14:30:05\n", " 12 ", 1710513005.12},
      {"5 is a half", "2024:03:15 14:30:05", "5", 1710513005.5},
      {"50 is a half too", "2024:03:15 14:30:05", "50", 1710513005.5},
      {"05 is five hundredths", "2024:03:15 14:30:05", "05", 1710513005.05},
      {"empty fraction", "2024:03:15 14:30:05", "  ", 1710513005.0},
      {"bad fraction keeps the time", "2024:03:15 14:30:05", "1a", 1710513005.0},
      {"signed fraction is no number", "2024:03:15 14:30:05", "-5", 1710513005.0},
      {"unset camera clock", "0000:00:00 00:00:00", std::nullopt, -62169984000.0},
      {"extra pieces ignored", "2024:03:15:99 14:30:05:77", std::nullopt, 1710513005.0},
      {"explicit signs", "+2024:03:15 14:30:+05", std::nullopt, 1710513005.0},
      {"no date", std::nullopt, "12", std::nullopt},
      {"fractional seconds in the time", "2024:03:15 14:30:05.50", std::nullopt, std::nullopt},
      {"two blanks", "2024:03:15  14:30:05", std::nullopt, std::nullopt},
      {"hyphens", "2024-03-15 14:30:05", std::nullopt, std::nullopt},
      {"no time", "2024:03:15", std::nullopt, std::nullopt},
      {"missing second", "2024:03:15 14:30", std::nullopt, std::nullopt},
      {"empty piece", "2024::15 14:30:05", std::nullopt, std::nullopt},
      {"double sign", "+-2024:03:15 14:30:05", std::nullopt, std::nullopt},
      {"lone sign", "2024:-:15 14:30:05", std::nullopt, std::nullopt},
      {"blank inside a piece", "2024:03: 15 14:30:05", std::nullopt, std::nullopt},
      {"year past int64", "9223372036854775808:01:01 00:00:00", std::nullopt, std::nullopt},
      {"days overflow", "9223372036854775807:01:01 00:00:00", std::nullopt, std::nullopt},
      {"seconds overflow", "300000000000:01:01 00:00:00", std::nullopt, std::nullopt},
      {"hours overflow", "2024:01:01 9223372036854775807:00:00", std::nullopt, std::nullopt},
      {"most negative year", "-9223372036854775808:01:01 00:00:00", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = qp::parse_capture(c.date ? std::optional<std::string_view>(*c.date) : std::nullopt,
                                       c.sub ? std::optional<std::string_view>(*c.sub) : std::nullopt);
    // A mismatch must end the test here, because the comparison below dereferences `got`.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (c.want) {
      // Adding a fraction such as 0.12 to a value near 1.7e9 rounds, so a few units in the last
      // place are allowed.
      EXPECT_DOUBLE_EQ(*got, *c.want);
    }
  }
}

// Fields are not range-checked, so the day arithmetic carries them over. Month 13 of 2023 and
// January 2024 both become month 10 of a year that starts in March 2023.
TEST(ParseCapture, OutOfRangeFieldsCountOn) {
  // Month 13 is January of the next year, day 0 the last day of the month before.
  EXPECT_EQ(qp::parse_capture("2023:13:01 00:00:00", std::nullopt),
            qp::parse_capture("2024:01:01 00:00:00", std::nullopt));
  // Day 0 of March is one day before the start of the March-based year, which in 2024 is 29
  // February.
  EXPECT_EQ(qp::parse_capture("2024:03:00 00:00:00", std::nullopt),
            qp::parse_capture("2024:02:29 00:00:00", std::nullopt));
  // 86400 seconds are exactly one day, so the date moves on by one.
  EXPECT_EQ(qp::parse_capture("2024:03:15 00:00:86400", std::nullopt),
            qp::parse_capture("2024:03:16 00:00:00", std::nullopt));
}

TEST(CameraName, JoinsMakeAndModelWithoutRepeats) {
  struct Case {
    const char* make;
    const char* model;
    const char* want;
  };
  // A corporate ending is cut from the make first, then its first word is looked for at the start
  // of the model, ignoring case: "Leica Camera AG" becomes "Leica", which "LEICA M10" already
  // holds. The brand must end at a blank, a hyphen or the end of the model, so "PentaxK1" doesn't
  // count as a repeat and the make is put in front.
  const Case cases[] = {
      {"Canon", "EOS R5", "Canon EOS R5"},
      {"Canon", "Canon EOS R5", "Canon EOS R5"},
      {"NIKON CORPORATION", "NIKON D70", "NIKON D70"},
      {"NIKON CORPORATION", "D850", "NIKON D850"},
      {"Leica Camera AG", "LEICA M10", "LEICA M10"},
      {"FUJIFILM", "FinePix S5Pro  ", "FUJIFILM FinePix S5Pro"},
      {"  ", "X100V", "X100V"},
      {"SONY", "", "SONY"},
      {"", "", ""},
      {"Pentax", "PentaxK1", "Pentax PentaxK1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.make) + "|" + c.model);
    EXPECT_EQ(qp::meta::camera_name(c.make, c.model), c.want);
  }
}

// Sets only the path and the time, the two fields session_before compares.
qp::PhotoMeta photo(const char* path, std::optional<double> time) {
  qp::PhotoMeta p;
  p.path = path;
  p.capture_time = time;
  return p;
}

TEST(SessionOrder, TimedFirstThenPathOrderOnTies) {
  std::vector<qp::PhotoMeta> photos = {
      photo("d/b.jpg", std::nullopt), photo("d/IMG_9.CR2", 5.0),       photo("d/IMG_10.CR2", 5.0),
      photo("d/a.jpg", std::nullopt), photo("d/zero.CR2", -62169984000.0), photo("d/early.CR2", 1.0),
      photo("d/A.jpg", std::nullopt), photo("d/IMG_10.CR2x", 5.5),
  };
  // An unset clock's negative time still counts as a time and sorts first. At 5.0 the paths decide
  // by bytes, so '1' puts IMG_10 before IMG_9, but the 5.5 entry follows both although its name
  // would sort earlier. Among the untimed, 'A' comes before 'a'.
  std::stable_sort(photos.begin(), photos.end(), qp::meta::session_before);
  std::vector<std::string> order;
  for (const auto& p : photos) order.push_back(p.path.filename().string());
  EXPECT_EQ(order, (std::vector<std::string>{"zero.CR2", "early.CR2", "IMG_10.CR2", "IMG_9.CR2",
                                             "IMG_10.CR2x", "A.jpg", "a.jpg", "b.jpg"}));
}

TEST(ReadPhoto, ReadsRawMetadataAndNamesEachFailure) {
  TempDir dir;
  quorvane_test::write_file(dir / "text.cr2", "not a raw file");
  // A JPEG behind a RAW extension passes the name check and is opened, so the refusal must come
  // from its content.
  std::filesystem::copy_file(shared_fixture("jpeg/orientation/orientation-1.jpg"), dir / "renamed.cr2");
  // Formats without a sample file: generated TIFF structures with the right magic.
  quorvane_fixture::RawRecipe recipe{.make = "OLYMPUS IMAGING CORP.", .model = "E-M1", .date_time = "2023:01:02 03:04:05",
                                 .sub_sec = "7", .orientation = 3};
  for (const char* name : {"a.nrw", "a.pef", "a.srw"}) quorvane_test::write_file(dir / name, quorvane_fixture::make_raw(recipe));
  // Set only after the other three files are written, so a.orf alone carries this magic.
  recipe.orf_magic = true;
  quorvane_test::write_file(dir / "a.orf", quorvane_fixture::make_raw(recipe));
  const auto generated_time = qp::parse_capture("2023:01:02 03:04:05", "7");
  struct Case {
    const char* name;
    std::filesystem::path path;
    const char* camera;
    uint16_t orientation;
    std::optional<double> time;
    const char* error_prefix;  // empty: no error
  };
  // The generated make loses " IMAGING CORP." as a whole, because longer endings are tried first;
  // " CORP." alone would leave "OLYMPUS IMAGING". Rows with an error expect an empty camera,
  // orientation 1 and no time, as read_photo returns before filling them in.
  const Case cases[] = {
      {"cr2", shared_fixture("raw/canon-eos350d.cr2"), "Canon EOS 350D DIGITAL", 1, 1123095558.0, ""},
      {"cr3", shared_fixture("raw/canon-eosr6.cr3"), "Canon EOS R6", 1,
       qp::parse_capture("2021:05:12 12:21:21", "92"), ""},
      {"nef orientation 8", shared_fixture("raw/nikon-d70.nef"), "NIKON D70", 8,
       qp::parse_capture("2004:06:09 16:02:35", "00"), ""},
      {"raf", shared_fixture("raw/fujifilm-s5pro.raf"), "FUJIFILM FinePix S5Pro", 1,
       qp::parse_capture("2007:05:22 13:58:30", std::nullopt), ""},
      {"rw2 keeps its tags in its own IFD", shared_fixture("raw/panasonic-lx3.rw2"), "Panasonic DMC-LX3", 1,
       qp::parse_capture("2008:08:06 15:21:56", "250"), ""},
      {"truncated arw", fixture("sony-zv-e10-truncated.arw"), "SONY ZV-E10", 6,
       qp::parse_capture("2021:07:24 14:23:06", "583"), ""},
      {"dng with the date in IFD0", fixture("leica-m10-truncated.dng"), "LEICA M10", 6,
       qp::parse_capture("2017:01:05 17:54:40", std::nullopt), ""},
      {"orf", dir / "a.orf", "OLYMPUS E-M1", 3, generated_time, ""},
      {"nrw", dir / "a.nrw", "OLYMPUS E-M1", 3, generated_time, ""},
      {"pef", dir / "a.pef", "OLYMPUS E-M1", 3, generated_time, ""},
      {"srw", dir / "a.srw", "OLYMPUS E-M1", 3, generated_time, ""},
      {"truncated cr3", fixture("canon-eosr-truncated.cr3"), "", 1, std::nullopt, "metadata: "},
      {"missing file", fixture("missing.cr2"), "", 1, std::nullopt,
       "open: No such file or directory"},
      {"text named cr2", dir / "text.cr2", "", 1, std::nullopt, "no decoder: "},
      {"jpeg named cr2", dir / "renamed.cr2", "", 1, std::nullopt, "no decoder: not a camera RAW file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = qp::meta::read_photo(c.path);
    EXPECT_EQ(p.camera, c.camera);
    EXPECT_EQ(p.orientation, c.orientation);
    // Exact comparison works here because both sides come from the same parsing of the same text.
    EXPECT_EQ(p.capture_time, c.time);
    // read_photo leaves the dimensions unset, on success as on failure.
    EXPECT_FALSE(p.dims.has_value());
    if (std::string_view(c.error_prefix).empty()) {
      EXPECT_FALSE(p.error.has_value()) << *p.error;
    } else {
      ASSERT_TRUE(p.error.has_value());
      EXPECT_TRUE(p.error->starts_with(c.error_prefix)) << *p.error;
    }
  }
}

TEST(Scan, ListsOneLevelOfPhotosInSessionOrder) {
  TempDir dir;
  // Link targets live in a second folder, so they can enter the list only through their links.
  TempDir elsewhere;
  namespace fs = std::filesystem;
  fs::copy_file(shared_fixture("raw/canon-eos350d.cr2"), dir / "IMG_0001.CR2");
  fs::copy_file(shared_fixture("raw/canon-eosr6.cr3"), dir / "IMG_0002.Cr3");
  fs::copy_file(shared_fixture("jpeg/orientation/orientation-6.jpg"), dir / "photo.JPG");
  fs::copy_file(shared_fixture("jpeg/orientation/orientation-1.jpg"), dir / "photo2.jpeg");
  fs::copy_file(fixture("sony-zv-e10-truncated.arw"), elsewhere / "target.arw");
  // The file check follows links: this one is listed under its own name and read through its
  // target, while the dangling one below is dropped.
  fs::create_symlink(elsewhere / "target.arw", dir / "link.nef");
  fs::create_symlink(elsewhere / "missing.arw", dir / "dangling.nef");
  for (const char* name : {"a.tiff", "b.heic", "c.png", "notes.txt", ".cr2"}) {
    quorvane_test::write_file(dir / name, "x");
  }
  // The name counts as RAW but the content has no decoder, so the entry stays in the list with an
  // error and no time.
  quorvane_test::write_file(dir / "._IMG_0001.CR2", "AppleDouble companion");
  // A folder with a RAW extension is dropped because it is no regular file.
  fs::create_directory(dir / "raw.nef");
  fs::create_directory(dir / "nested");
  // The scan doesn't descend, so this valid photo must not appear.
  fs::copy_file(shared_fixture("raw/canon-eos350d.cr2"), dir / "nested" / "deep.cr2");

  const auto photos = qp::scan(dir.path());
  std::vector<std::string> names;
  for (const auto& p : photos) {
    names.push_back(p.path.filename().string());
    // Paths keep the scanned folder as parent; a link is not replaced by its target.
    EXPECT_EQ(p.path.parent_path(), dir.path());
  }
  // 350D 2005, D70 file (via link, ZV-E10 2021-07-24), R6 2021-05-12; then untimed by bytes.
  EXPECT_EQ(names, (std::vector<std::string>{"IMG_0001.CR2", "IMG_0002.Cr3", "link.nef",
                                             "._IMG_0001.CR2", "photo.JPG", "photo2.jpeg"}));
  // Stops the test before the fixed indexes below could run past the end.
  ASSERT_EQ(photos.size(), 6u);
  EXPECT_TRUE(photos[2].is_raw);
  EXPECT_EQ(photos[2].orientation, 6);
  EXPECT_TRUE(photos[3].error.value_or("").starts_with("no decoder: ")) << photos[3].error.value_or("");
  // A JPEG is listed, never opened: its EXIF orientation 6 and date stay unread.
  EXPECT_FALSE(photos[4].is_raw);
  EXPECT_EQ(photos[4].orientation, 1);
  EXPECT_FALSE(photos[4].capture_time.has_value());
  EXPECT_TRUE(photos[4].camera.empty());
}

// A folder without photos, a missing folder and a file in place of a folder all give the same
// empty list, so a caller can't tell them apart by the result.
TEST(Scan, UnreadableOrEmptyFoldersGiveNothing) {
  TempDir dir;
  quorvane_test::write_file(dir / "notes.txt", "x");
  EXPECT_TRUE(qp::scan(dir.path()).empty());
  EXPECT_TRUE(qp::scan(dir / "missing").empty());
  EXPECT_TRUE(qp::scan(dir / "notes.txt").empty());
}

}  // namespace
