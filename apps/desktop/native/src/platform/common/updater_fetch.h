#pragma once
// One HTTPS GET into memory for the updater (libcurl). Only https URLs, also
// across redirects; peer and host verified; a non-success status, a body over
// `max_bytes` or a stalled transfer fails. Blocking.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <quorvane_cull_engine/result.h>

namespace quorvane::platform::updater {

Result<std::vector<uint8_t>> fetch(const std::string& url, size_t max_bytes, const std::filesystem::path& ca_file);

}  // namespace quorvane::platform::updater
