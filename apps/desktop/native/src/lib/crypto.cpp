/*
 * Thin wrappers that turn OpenSSL's C calls into values and Results.
 */
#include "lib/crypto.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace quorvane_lib::crypto {

quorvane::Result<std::vector<uint8_t>> random_bytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  // RAND_bytes reports success as exactly 1; any other result discards the buffer, so a caller
  // cannot mistake zeroed bytes for random ones.
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    return quorvane::fail("the system's random source is unavailable");
  }
  return bytes;
}

std::array<uint8_t, 32> sha256(std::string_view data) {
  std::array<uint8_t, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
  return digest;
}

}  // namespace quorvane_lib::crypto
