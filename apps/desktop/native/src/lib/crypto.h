#pragma once
// OS randomness and SHA-256 (OpenSSL). Thread-safe.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quorvane_cull_engine/result.h"

namespace quorvane_lib::crypto {

/// `count` bytes from the operating system's random source.
quorvane::Result<std::vector<uint8_t>> random_bytes(size_t count);

std::array<uint8_t, 32> sha256(std::string_view data);

}  // namespace quorvane_lib::crypto
