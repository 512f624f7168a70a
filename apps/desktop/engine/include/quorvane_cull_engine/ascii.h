#pragma once
// Letter case and character classes of ASCII text, for file extensions, header
// names and protocol words. The <cctype> functions follow the process's
// locale, which the GUI toolkit sets from the environment: in a Turkish or
// Azerbaijani locale std::tolower('I') is 'I', so "HEIC" would never match
// "heic". These never look at the locale, and leave every byte outside ASCII
// as it is.

#include <algorithm>
#include <string>
#include <string_view>

namespace quorvane::ascii {

constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string to_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return to_lower(c); });
  return out;
}

constexpr bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return to_lower(x) == to_lower(y); });
}

constexpr bool is_alnum(char c) { return (c >= '0' && c <= '9') || (to_lower(c) >= 'a' && to_lower(c) <= 'z'); }

}  // namespace quorvane::ascii
