#pragma once
// Small system services. Callable from any thread; both may block briefly.

#include <optional>
#include <string>

#include "quorvane_cull_engine/result.h"

namespace quorvane::platform {

/// Opens `url` in the user's default browser, never through a shell. The caller
/// checks that it is a web URL.
Result<void> open_url(const std::string& url);

/// The computer's user-visible name, else its host name; nothing when neither
/// can be read as UTF-8.
std::optional<std::string> device_name();

}  // namespace quorvane::platform
