#pragma once
// How the web view paints, chosen from what the machine has.

#include <filesystem>

namespace quorvane::platform::linux_backend {

/// Whether `dri` holds a DRM render node ("renderD…"), the device through
/// which the web view's compositor reaches a GPU. Without one, GL is Mesa's
/// software rasteriser: compositing on it runs every frame through a thread
/// per core (on 8 cores, some 40 % of the page's CPU time while culling) and
/// keeps its compiler resident in the page's process (some 65 MB), while
/// drawing the page without compositing gives the same picture for a
/// fraction of both.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace quorvane::platform::linux_backend
