#pragma once
// Semantic versions (MAJOR.MINOR.PATCH with an optional pre-release) as the
// updater compares them: build metadata is accepted and ignored; a leading
// "v", missing parts or leading zeros are refused. Pure functions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quorvane_cull_engine/result.h>

namespace quorvane::platform::version {

struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers, empty for a release
};

Result<Version> parse(std::string_view text);

/// Negative, zero or positive as `a` has lower, equal or higher precedence than `b`.
int compare(const Version& a, const Version& b);

}  // namespace quorvane::platform::version
