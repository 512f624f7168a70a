/*
 * Checks version ordering and refusal through the public parse and compare functions, one table of
 * inputs for each. Every ordered pair is compared in both directions, so an asymmetric result
 * fails too.
 */
#include "platform/common/version.h"

#include <gtest/gtest.h>

namespace version = quorvane::platform::version;

TEST(Version, OrdersByPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int want;  // sign of compare(a, b)
  };
  const Case cases[] = {
      {"0.2.0", "0.2.0", 0},
      {"0.2.1", "0.2.0", 1},
      {"0.3.0", "0.2.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.10.0", "0.9.0", 1},  // numbers, not text
      {"0.2.0", "0.2.0-rc.1", 1},
      {"0.3.0-rc.1", "0.2.0", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"0.2.0+build.7", "0.2.0", 0},
      {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto a = version::parse(c.a);
    const auto b = version::parse(c.b);
    // Stops the test before a failed parse is dereferenced below.
    ASSERT_TRUE(a && b);
    const int got = version::compare(*a, *b);
    // Reduces the result to -1, 0 or 1, as compare promises only a sign.
    EXPECT_EQ((got > 0) - (got < 0), c.want);
    const int back = version::compare(*b, *a);
    EXPECT_EQ((back > 0) - (back < 0), -c.want);
  }
}

TEST(Version, RefusesWhatIsNotASemanticVersion) {
  // The number ending in 616 is one above the largest 64-bit value, which the ordering table
  // accepts.
  for (const char* text : {"", "0.2", "0.2.0.1", "v0.2.0", "00.2.0", "0.02.0", "0.2.x", "0.2.0-", "0.2.0-rc..1",
                           "0.2.0-01", "0.2.0+", " 0.2.0", "0.2.0 ", "-1.0.0", "18446744073709551616.0.0",
                           "0.2.0-rc_1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(version::parse(text).has_value());
  }
}
