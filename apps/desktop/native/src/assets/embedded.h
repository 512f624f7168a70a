#pragma once
// The seam between the generated asset table and the code that reads it. The
// build tool writes one source per page folder that defines the two tables;
// assets.cpp is compiled with it into one library, so each folder gets its own.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "assets/assets.h"

namespace quorvane_lib::assets {

/// The generated table, sorted by key (byte order) for binary search.
std::span<const Asset> embedded_table();

/// The script hashes of every script file, in key order.
std::span<const std::string_view> embedded_script_hashes();

/// One whole brotli stream decoded; nothing for a damaged, truncated or
/// over-long stream.
std::optional<std::vector<uint8_t>> decode_brotli(std::span<const uint8_t> stream);

/// The Content-Type header value for a served key, from its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace quorvane_lib::assets
