#pragma once
// Files and folders dropped on a window: the dragged item list that X11 and
// Wayland hand over as text/uri-list, turned into the absolute local paths the
// page receives with the "drag-enter" and "drag-drop" events. Pure functions.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane::platform::drop {

/// The local paths named by a text/uri-list (one URI per line, "#" comments),
/// in order. Anything that is not a file on this machine (another scheme,
/// another host, a fragment, an escape that is malformed or would hide a NUL
/// or a "/") is left out.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

/// The payload of a drag event: {"paths": [...]}.
nlohmann::json payload(const std::vector<std::string>& paths);

}  // namespace quorvane::platform::drop
