#pragma once
// A test body run in a process of its own, for what only a fresh process has:
// no idle thread in a process-wide pool, no timer thread started yet.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace quorvane_test {

/// Runs `body` in a new process that runs nothing else of this executable: a
/// child that starts it again for the calling test alone and ends after
/// `body`. `body` answers what went wrong, empty when nothing did; that answer
/// passes or fails the calling test.
inline void expect_in_own_process(const std::function<std::string()>& body) {
  const std::string saved_style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process, not a fork of this one
  EXPECT_EXIT(
      {
        const std::string problem = body();
        std::fputs(problem.c_str(), stderr);
        std::exit(problem.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, saved_style);
}

}  // namespace quorvane_test
