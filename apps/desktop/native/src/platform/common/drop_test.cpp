// Dropped item lists as file managers, browsers and terminals hand them over.

#include "platform/common/drop.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace drop = quorvane::platform::drop;

// Compares whole vectors, so a missing path, an extra one or a changed order fails the row. An
// empty `want` means that the line has to be dropped without an error.
TEST(DroppedUriList, KeepsOnlyLocalFilePathsInOrder) {
  using Paths = std::vector<std::string>;
  // `list` is a std::string rather than a C string so that a row can hold an embedded NUL; the row
  // with the final NUL needs the "s" suffix for the same reason.
  struct Case {
    const char* name;
    std::string list;
    Paths want;
  };
  // Accepted and rejected forms sit side by side: "%23" decodes to '#' while a literal '#' drops
  // the line, and "%2F" is refused although "%2C" decodes.
  const Case cases[] = {
      {"one folder, CRLF-terminated", "file:///home/ana/Shoots/Delvaro\r\n", {"/home/ana/Shoots/Delvaro"}},
      {"several items keep their order", "file:///b/2.ARW\r\nfile:///a/1.ARW\r\n", {"/b/2.ARW", "/a/1.ARW"}},
      {"bare LF lines and no final newline", "file:///a\nfile:///b", {"/a", "/b"}},
      {"escaped space, non-ASCII and reserved characters",
       "file:///home/ana/2026-08%20Delvaro%20%C3%A9t%C3%A9/%23%3F%25\r\n", {"/home/ana/2026-08 Delvaro été/#?%"}},
      {"upper- and lower-case escapes", "file:///a%2c%2C\r\n", {"/a,,"}},
      {"localhost and scheme in any case", "FILE://LocalHost/tmp/x\r\n", {"/tmp/x"}},
      {"no authority", "file:/tmp/x\r\n", {"/tmp/x"}},
      {"a trailing slash stays", "file:///tmp/folder/\r\n", {"/tmp/folder/"}},
      {"comments and blank lines", "# from a file manager\r\n\r\nfile:///a\r\n", {"/a"}},
      {"surrounding blanks and a final NUL", "  file:///a \r\n\0"s, {"/a"}},
      {"web links are not files", "https://example.com/photo.jpg\r\n", {}},
      {"another host's file", "file://nas.local/photos/a.jpg\r\n", {}},
      {"a fragment", "file:///a#b\r\n", {}},
      {"a relative file URI", "file:a/b\r\n", {}},
      {"host without path", "file://localhost\r\n", {}},
      {"a hidden NUL", "file:///a%00b\r\n", {}},
      {"an escaped slash", "file:///a%2Fb\r\n", {}},
      {"a broken escape", "file:///a%zz\r\n", {}},
      {"an escape cut short", "file:///a%4\r\n", {}},
      {"mixed: only the local file is kept", "https://x/y\r\nfile:///keep\r\ndata:text/plain,hi\r\n", {"/keep"}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, as all rows share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drop::paths_from_uri_list(c.list), c.want);
  }
}

TEST(DroppedUriList, PayloadCarriesThePaths) {
  EXPECT_EQ(drop::payload({"/a", "/b c"}).dump(), R"({"paths":["/a","/b c"]})");
  // No paths must still give an empty array rather than null, so the page can read "paths" as a
  // list in both cases.
  EXPECT_EQ(drop::payload({}).dump(), R"({"paths":[]})");
}
