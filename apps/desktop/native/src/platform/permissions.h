#pragma once
// The page's grant list for the shell's own operations ("<component>.<operation>",
// e.g. "window.show"). It is fixed at build time, allows operations to the
// window "main" only, carries no scopes and refuses everything it does not
// name. The 13 commands of the page are not operations and never pass here.
// Pure functions: any thread.

#include <span>
#include <string>
#include <string_view>

namespace quorvane::platform::permissions {

/// The only window that holds grants.
inline constexpr std::string_view k_main_window = "main";

/// Every operation granted to "main".
std::span<const std::string_view> granted_operations();

/// Whether the page in `window_label` may call `operation`.
bool is_granted(std::string_view window_label, std::string_view operation);

/// The error text a refused call rejects with: "<operation> not allowed".
std::string refusal(std::string_view operation);

}  // namespace quorvane::platform::permissions
