/*
 * Opens URLs through GIO and finds a name for this device. The name comes from /etc/machine-info,
 * unquoted, or else from gethostname, and is returned only as valid UTF-8. Nothing is cached, so
 * each call reads the file again.
 */
#include "platform/system.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <memory>
#include <string_view>

#include <gio/gio.h>

namespace quorvane::platform {
namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

// A value of /etc/machine-info is shell-quoted; we take the common forms
// (bare, single- or double-quoted with backslash escapes).
std::string unquote(std::string_view value) {
  // The size check keeps a lone quote character from counting as both the opening and the closing
  // one.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
      // A backslash gives way to the character after it, so "a\"b" yields a"b. One at the very end
      // stays, as do those in single quotes.
      if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

std::optional<std::string> pretty_hostname() {
  std::ifstream in("/etc/machine-info");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
    if (line.starts_with(kKey)) {
      std::string name = unquote(std::string_view(line).substr(kKey.size()));
      // An empty value does not end the search; a later line may still supply a name.
      if (!name.empty()) return name;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<void> open_url(const std::string& url) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    return fail(error ? error->message : "no browser");
  }
  return {};
}

std::optional<std::string> device_name() {
  std::optional<std::string> name = pretty_hostname();
  if (!name || !g_utf8_validate(name->data(), static_cast<gssize>(name->size()), nullptr)) {
    char host[HOST_NAME_MAX + 1] = {};
    // The zeroed last byte, kept out of the size passed, terminates the name even if it was
    // truncated.
    if (gethostname(host, sizeof host - 1) != 0) return std::nullopt;
    name = host;
  }
  if (!g_utf8_validate(name->data(), static_cast<gssize>(name->size()), nullptr)) return std::nullopt;
  return name;
}

}  // namespace quorvane::platform
