#pragma once
// Text encodings used on the wire: base64 in both alphabets, percent-coding,
// UTF-8 checks and Unicode white-space trimming. Pure functions, no state.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvane_lib::encoding {

/// Standard alphabet ("+", "/") with "=" padding.
std::string base64(std::span<const uint8_t> bytes);

/// URL-safe alphabet ("-", "_"), no padding.
std::string base64url(std::span<const uint8_t> bytes);

/// Keeps ASCII letters, digits and "-._~"; every other byte becomes "%XX" (upper case).
std::string percent_encode(std::string_view text);

/// "%XX" becomes that byte; everything else, "+" included, stays as it is.
std::string percent_decode(std::string_view text);

bool is_utf8(std::string_view text);

/// Invalid UTF-8 sequences become U+FFFD.
std::string lossy_utf8(std::string_view text);

/// Drops Unicode white space (White_Space property) from both ends.
std::string_view trim_unicode(std::string_view text);

/// True when `text` holds a byte that must never reach a header or a request
/// line: a control character other than tab, or DEL.
bool has_control_chars(std::string_view text);

}  // namespace quorvane_lib::encoding
