/*
 * Checks the encoders, decoders and text checks against tables of literal inputs and results. Many
 * inputs are spelled as byte escapes, so the cases do not depend on the source file's encoding.
 */
#include "lib/encoding.h"

#include <gtest/gtest.h>

namespace quorvane_lib::encoding {
namespace {

using namespace std::literals;

// Views the characters as bytes without copying; the text must outlive the span.
std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(Encoding, Base64InBothAlphabets) {
  struct Case {
    std::string_view input, standard, url_safe;
  };
  // Lengths one to three cover each padding case. FB FF BF splits into 62, 63, 62, 63, the two
  // indexes where the alphabets differ. The sv suffix keeps the zero byte from ending the literal
  // early.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/", "-_-_"},
      {"\x77\x4F\x46\x32\x00\x01\xFF\xFE"sv, "d09GMgAB//4=", "d09GMgAB__4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    EXPECT_EQ(base64(bytes(c.input)), c.standard);
    EXPECT_EQ(base64url(bytes(c.input)), c.url_safe);
  }
}

TEST(Encoding, PercentCoding) {
  EXPECT_EQ(percent_encode("http://127.0.0.1:5000/callback"), "http%3A%2F%2F127.0.0.1%3A5000%2Fcallback");
  EXPECT_EQ(percent_encode("aZ09-._~ +/\xC3\xA9"), "aZ09-._~%20%2B%2F%C3%A9");

  struct Case {
    std::string_view input, want;
  };
  // Malformed triples come back unchanged, and both letter cases of hex digits are accepted.
  const Case decodes[] = {
      {"a%2Bb", "a+b"}, {"a+b", "a+b"},     {"%41%4a%4A", "AJJ"}, {"%", "%"},
      {"%4", "%4"},     {"%zz1", "%zz1"},   {"100%25", "100%"},   {"%FF", "\xFF"},
  };
  for (const auto& c : decodes) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(percent_decode(c.input), c.want);
  }
}

TEST(Encoding, Utf8ChecksAndTrimming) {
  EXPECT_TRUE(is_utf8("caf\xC3\xA9 \xF0\x9F\x93\xB7"));
  EXPECT_FALSE(is_utf8("\xFF"));
  EXPECT_FALSE(is_utf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(is_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(is_utf8("\xE2\x82"));      // cut short
  // The literals are split because b is a hex digit and would otherwise be taken into the escape.
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");

  struct Case {
    std::string_view input, want;
  };
  // White space inside the text stays, and text made of nothing else trims to empty.
  const Case trims[] = {
      {"  x  ", "x"},
      {"\t\r\nx y\n", "x y"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},  // no-break space, ideographic space
      {"\xE2\x80\x83\xE2\x80\x83", ""},
      {"x\xC3\xA9", "x\xC3\xA9"},     // a letter, not white space
      {"", ""},
  };
  for (const auto& c : trims) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trim_unicode(c.input), c.want);
  }
}

TEST(Encoding, ControlCharacters) {
  EXPECT_FALSE(has_control_chars("Bearer abc\tdef ~"));
  EXPECT_TRUE(has_control_chars("abc\r\nX-Evil: 1"));
  // The explicit length keeps the zero byte and what follows in the view.
  EXPECT_TRUE(has_control_chars(std::string_view("a\0b", 3)));
  EXPECT_TRUE(has_control_chars("a\x7F"));
}

}  // namespace
}  // namespace quorvane_lib::encoding
