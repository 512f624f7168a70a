// File names, extensions and header names compare the same whatever the
// locale the GUI toolkit takes from the environment: under a Turkish locale
// the C library lower-cases "I" to itself, which once made "HEIC" photos
// unknown to the watch and sent them with no image type.

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "assets/embedded.h"
#include "lib/http_client.h"
#include "lib/upload.h"
#include "lib/uploader.h"
#include "support/locale.h"

namespace quorvane_lib {
namespace {

TEST(Locale, NamesAndHeadersCompareTheSameUnderATurkishLocale) {
  const quorvane_test::EnvironmentLocale turkish("tr_TR.UTF-8");
  ASSERT_EQ(turkish.error(), "");
  // Called through a pointer: the compiler knows std::tolower as a built-in
  // and reasons about its result as if in the "C" locale.
  int (*const volatile lower)(int) = std::tolower;
  ASSERT_EQ(lower('I'), 'I') << "the Turkish locale is not in force";

  struct Case {
    const char* name;
    bool photo;          // watched and uploaded
    std::string_view type;  // sent as
  };
  const Case cases[] = {
      {"IMG_0001.HEIC", true, "image/heic"}, {"IMG_0002.HEIF", true, "image/heif"},
      {"SCAN.TIF", true, "image/tiff"},      {"SCAN.TIFF", true, "image/tiff"},
      {"DSC_1.JPG", true, "image/jpeg"},     {"DSC_2.JPEG", true, "image/jpeg"},
      {"a.PNG", true, "image/png"},          {"a.WEBP", true, "image/webp"},
      {"IMG_0003.CR3", false, "application/octet-stream"},
      {"HEIC", false, "image/heic"},  // no dot: the whole name is the extension for the type only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_photo_path(std::string("/shoot/") + c.name), c.photo);
    EXPECT_EQ(mime_for(c.name), c.type);
  }

  http::Response response;
  response.headers = {{"X-REQUEST-ID", "r1"}, {"ETag", "\"e1\""}};
  EXPECT_EQ(response.header("x-request-id"), "r1");
  EXPECT_EQ(response.header("ETAG"), "\"e1\"");

  EXPECT_EQ(assets::content_type_for("/favicon.ICO"), "image/x-icon");
  EXPECT_EQ(assets::content_type_for("/INDEX.HTML"), "text/html; charset=utf-8");
}

}  // namespace
}  // namespace quorvane_lib
