#pragma once
// Minisign signatures (Ed25519) over update packages. Both signature forms are
// accepted: "Ed" signs the bytes themselves, "ED" signs their BLAKE2b-512
// digest. Every signature also carries a trusted comment, itself signed
// together with the signature, and verification fails unless both hold.
// Pure functions: any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quorvane_cull_engine/result.h>

namespace quorvane::platform::minisign {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

/// The public key from the build setting: standard base64 of the two-line key
/// file (comment line, key line). The bare key line is accepted too.
Result<PublicKey> parse_public_key(std::string_view setting);

/// Checks `signature_text` (the four-line signature file) over `message`;
/// answers the trusted comment.
Result<std::string> verify(const PublicKey& key, std::string_view signature_text, std::span<const uint8_t> message);

/// Strict standard base64 ("=" padding required, no whitespace).
std::optional<std::vector<uint8_t>> decode_base64(std::string_view text);

}  // namespace quorvane::platform::minisign
