// Window operations for the page and for start-up, on the UI thread.

#include "platform/linux/backend.h"

namespace quorvane::platform::detail {
namespace {

// Carries out window operations on GTK windows. One function picks the operation by its text name
// and answers through a Reply; three others show, present or query a window and return a Result.
// All four look the window up by label first and fail with the same text when there is none. The
// dispatcher calls GTK directly and so must run on the UI thread, while the other three hand their
// GTK work to run_on_ui. The default icon is set independently of any label.
constexpr char kNoWindow[] = "window not found";

}  // namespace

// Queries answer and return inside their branch; actions fall through to the shared null answer at
// the end. A new query that forgets to return would answer twice.
void backend_window_operation(Core& core, std::string_view label, std::string_view operation,
                              const nlohmann::json& args, Reply reply) {
  (void)args;
  BackendWindow* w = find_window(core, label);
  if (!w) {
    reply.err(kNoWindow);
    return;
  }
  GtkWindow* window = GTK_WINDOW(w->window);
  if (operation == "show") {
    gtk_widget_show(w->window);
  } else if (operation == "set_focus") {
    gtk_window_present(window);
  } else if (operation == "minimize") {
    gtk_window_iconify(window);
  } else if (operation == "toggle_maximize" || operation == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
  } else if (operation == "close") {
    gtk_window_close(window);
  } else if (operation == "start_dragging") {
    // The call arrives after the press that started it; without a held
    // primary button there is nothing to drag.
    if (!w->last_press) {
      reply.err("no mouse button is held");
      return;
    }
    const GdkEventButton& press = w->last_press->button;
    gtk_window_begin_move_drag(window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                               static_cast<gint>(press.y_root), press.time);
  } else if (operation == "is_maximized") {
    // gboolean is an int; without the cast the JSON value would be a number instead of true or
    // false.
    reply.ok(static_cast<bool>(gtk_window_is_maximized(window)));
    return;
  } else if (operation == "is_visible") {
    reply.ok(static_cast<bool>(gtk_widget_get_visible(w->window)));
    return;
  } else if (operation == "is_focused") {
    reply.ok(static_cast<bool>(gtk_window_is_active(window)));
    return;
  } else if (operation == "is_minimized") {
    // GTK 3 has no getter for the iconified state, so the answer comes from the flag kept in
    // BackendWindow.
    reply.ok(w->iconified);
    return;
  } else if (operation == "title") {
    const char* title = gtk_window_get_title(window);
    reply.ok(title ? title : "");
    return;
  } else if (operation == "inner_size") {
    int width = 0;
    int height = 0;
    // Sizes are logical pixels: a width of 800 at scale factor 2 covers 1600 device pixels.
    gtk_window_get_size(window, &width, &height);
    reply.ok({{"width", width}, {"height", height}});
    return;
  } else if (operation == "scale_factor") {
    reply.ok(gtk_widget_get_scale_factor(w->window));
    return;
  } else {
    reply.err("Command window." + std::string(operation) + " not found");
    return;
  }
  reply.ok(nullptr);
}

void set_default_window_icon(std::span<const uint8_t> image, int size) {
  using linux_backend::GRef;
  if (image.empty() || size <= 0) return;
  GRef<GdkPixbufLoader> loader = GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  // A failed write closes the loader itself.
  const bool loaded = gdk_pixbuf_loader_write(loader.get(), image.data(), image.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader.get(), nullptr);
  // The loader owns this pixbuf, so it is not adopted, and the loader must live until scaling is
  // done.
  GdkPixbuf* decoded = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!decoded) return;  // no icon is better than no window
  // Window managers show what they are given; the icon is made once, at its
  // own size, instead of asking each of them to shrink a large picture.
  GRef<GdkPixbuf> icon = GRef<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(decoded, size, size, GDK_INTERP_HYPER));
  if (icon) gtk_window_set_default_icon(icon.get());
}

Result<void> backend_show(Core& core, std::string_view label) {
  bool found = false;
  // The lambda writes to a local by reference, and that local is read right afterwards, so this
  // relies on run_on_ui returning only after the lambda has run.
  run_on_ui(core, [&] {
    if (BackendWindow* w = find_window(core, label)) {
      found = true;
      gtk_widget_show(w->window);
    }
  });
  if (!found) return fail(kNoWindow);
  return {};
}

Result<void> backend_focus(Core& core, std::string_view label) {
  bool found = false;
  run_on_ui(core, [&] {
    if (BackendWindow* w = find_window(core, label)) {
      found = true;
      gtk_window_present(GTK_WINDOW(w->window));
    }
  });
  if (!found) return fail(kNoWindow);
  return {};
}

Result<bool> backend_is_visible(Core& core, std::string_view label) {
  // Empty means no such window, which keeps that case apart from a hidden window's false.
  std::optional<bool> visible;
  run_on_ui(core, [&] {
    if (BackendWindow* w = find_window(core, label)) visible = gtk_widget_get_visible(w->window);
  });
  if (!visible) return fail(kNoWindow);
  return *visible;
}

}  // namespace quorvane::platform::detail
