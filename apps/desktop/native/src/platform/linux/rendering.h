#pragma once
// How the web view paints, chosen from what the machine has.

#include <filesystem>

namespace quorvane::platform::linux_backend {

/// Whether `dri` holds a DRM render node ("renderD…") that this process can
/// open for reading and writing: the device through which the web view's
/// compositor reaches a GPU. A node that is there but closed to us (no access
/// to the render group, a container without the device) leaves GL on Mesa's
/// software rasteriser, as no node at all does. Compositing on it runs every
/// frame through a thread per core (on 8 cores, some 40 % of the page's CPU
/// time while culling) and keeps its compiler resident in the page's process
/// (some 65 MB), while drawing the page without compositing gives the same
/// picture for a fraction of both.
bool can_open_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace quorvane::platform::linux_backend
