/*
 * Builds a platform context from compile-time values: identity strings, one window that starts
 * hidden, and its icon. It also installs two hooks, a permission check and a page lookup, which
 * the shell can call later.
 */
#include "lib/context.h"

#include "assets/assets.h"
#include "platform/permissions.h"

namespace quorvane_lib::context {

quorvane::platform::Context inner() {
  quorvane::platform::Context context;
  context.product_name = "Quorvane";
  context.version = QUORVANE_VERSION;
  context.identifier = QUORVANE_IDENTIFIER;

  quorvane::platform::WindowConfig main;
  main.label = "main";
  main.title = "Quorvane";
  main.url = "index.html";
  main.width = 1240;
  main.height = 820;
  main.min_width = 1000;
  main.min_height = 600;
  main.visible = false;  // the page shows it after its first render
  main.resizable = true;
  main.drag_drop = true;
  context.windows.push_back(std::move(main));
  // Without a logo the icon keeps its default and the context is still returned.
  if (auto logo = assets::get("/logo.png")) context.window_icon = std::move(*logo);
  context.window_icon_size = 32;

  context.permissions = &quorvane::platform::permissions::is_granted;
  context.page = [](std::string_view path) -> std::optional<quorvane::platform::PageFile> {
    // Maps the asset layer's result to the shell's own type; a path with no asset becomes nullopt.
    auto served = assets::serve(path);
    if (!served) return std::nullopt;
    return quorvane::platform::PageFile{std::move(served->content_type), std::move(served->bytes)};
  };
  return context;
}

}  // namespace quorvane_lib::context
