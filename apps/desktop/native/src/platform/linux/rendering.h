#pragma once
// How the web view paints, chosen from what the machine has.

#include <filesystem>

namespace quorvane::platform::linux_backend {

/// Whether `dri` holds a DRM render node ("renderD…"), the device through
/// which the web view's compositor reaches a GPU. Without one, GL is Mesa's
/// software rasteriser: compositing on it runs every frame through eight
/// threads of the CPU and maps its compiler, some 100 MB, into the page's
/// process, while drawing the page without compositing gives the same
/// picture for a fraction of both.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace quorvane::platform::linux_backend
