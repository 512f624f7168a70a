/*
 * Turns the text/uri-list of a drag into local file paths and wraps such paths as an event
 * payload. The list is cut into trimmed lines, comments and blanks are skipped, and each remaining
 * line is decoded by a strict file URI parser. A line that parser rejects is dropped without
 * affecting its neighbours, so the result can be shorter than the list or empty.
 */
#include "platform/common/drop.h"

#include <optional>

namespace quorvane::platform::drop {
namespace {

// Handles ASCII only and ignores the locale, which suits schemes, host names and hex digits.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Returns 0 to 15, or -1 for a character that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::optional<std::string> path_from_file_uri(std::string_view uri) {
  constexpr std::string_view scheme = "file:";
  if (uri.size() < scheme.size() || !equals_ignoring_case(uri.substr(0, scheme.size()), scheme)) return std::nullopt;
  std::string_view rest = uri.substr(scheme.size());
  // Checked before decoding, so a literal '#' rejects the URI while "%23" still yields a '#' in
  // the file name.
  if (rest.find('#') != std::string_view::npos) return std::nullopt;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !equals_ignoring_case(host, "localhost")) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;

  std::string path;
  path.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path.push_back(rest[i]);
      continue;
    }
    // Both digits must lie inside the text: in "/a%4" the '%' is at 2 and the size is 4, so the
    // escape is refused.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int high = hex_value(rest[i + 1]);
    const int low = hex_value(rest[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Decodes one byte, not one character: "%C3" is 12 * 16 + 3 = 195, the first of the two UTF-8
    // bytes of "é".
    const char byte = static_cast<char>(high * 16 + low);
    // A decoded NUL would cut the path short in C interfaces, and a decoded slash would add a
    // folder level the URI did not have.
    if (byte == '\0' || byte == '/') return std::nullopt;
    path.push_back(byte);
    i += 2;
  }
  return path;
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  // Some sources end the list with a NUL.
  while (!uri_list.empty() && uri_list.back() == '\0') uri_list.remove_suffix(1);
  std::vector<std::string> paths;
  while (!uri_list.empty()) {
    const size_t end = uri_list.find('\n');
    const std::string_view line = trim(uri_list.substr(0, end));
    // The last line may lack a newline; then the whole rest is consumed, which ends the loop.
    uri_list.remove_prefix(end == std::string_view::npos ? uri_list.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = path_from_file_uri(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

nlohmann::json payload(const std::vector<std::string>& paths) {
  // File names need not be UTF-8; the envelope replaces what is not.
  return nlohmann::json{{"paths", paths}};
}

}  // namespace quorvane::platform::drop
