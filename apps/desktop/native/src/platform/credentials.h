#pragma once
// The device key in the platform's secure credential storage: one item, stored,
// read and removed whole. Every call blocks on the storage service (and may
// show the system's unlock prompt), so callers run them on the blocking pool,
// never on the UI thread. When no storage service can be reached the calls
// fail; the key is never kept anywhere else.

#include <optional>
#include <string>
#include <string_view>

#include <quorvane_cull_engine/result.h>

namespace quorvane::platform::credentials {

/// Stores `secret` as the device key, replacing any earlier one.
Result<void> store(std::string_view secret);

/// The stored device key, or nothing when no item exists.
Result<std::optional<std::string>> read();

/// Removes the device key; removing a missing item succeeds.
Result<void> remove();

}  // namespace quorvane::platform::credentials
