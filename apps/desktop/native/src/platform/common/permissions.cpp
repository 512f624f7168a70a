// The grant list, grouped by component. Most entries are queries and helpers
// the page does not use today; they are granted so that the page may read its
// window's and application's state without a shell change. Everything that
// changes the window beyond show, focus, minimize, maximize toggle, close and
// dragging is absent and so refused.

#include "platform/permissions.h"

#include <algorithm>
#include <array>

namespace quorvane::platform::permissions {

namespace {

constexpr std::array<std::string_view, 110> k_granted{
    // Window "main": actions the page takes, then queries.
    "window.show", "window.set_focus", "window.minimize", "window.toggle_maximize", "window.close",
    "window.start_dragging", "window.internal_toggle_maximize", "window.list", "window.scale_factor",
    "window.inner_position", "window.outer_position", "window.inner_size", "window.outer_size",
    "window.is_fullscreen", "window.is_minimized", "window.is_maximized", "window.is_focused",
    "window.is_decorated", "window.is_resizable", "window.is_maximizable", "window.is_minimizable",
    "window.is_closable", "window.is_visible", "window.is_enabled", "window.is_always_on_top", "window.title",
    "window.theme", "window.current_monitor", "window.primary_monitor", "window.available_monitors",
    "window.monitor_from_point", "window.cursor_position", "window.activity_name", "window.scene_identifier",
    // Web view.
    "webview.list", "webview.position", "webview.size", "webview.toggle_devtools",
    // Events.
    "event.listen", "event.unlisten", "event.emit", "event.emit_to",
    // Application.
    "app.version", "app.name", "app.shell_version", "app.identifier", "app.bundle_type",
    "app.register_listener", "app.remove_listener", "app.supports_multiple_windows",
    // Paths.
    "path.resolve_directory", "path.resolve", "path.normalize", "path.join", "path.dirname", "path.extname",
    "path.basename", "path.is_absolute",
    // Images.
    "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
    // Menus.
    "menu.new", "menu.append", "menu.prepend", "menu.insert", "menu.remove", "menu.remove_at", "menu.items",
    "menu.get", "menu.popup", "menu.create_default", "menu.set_as_app_menu", "menu.set_as_window_menu",
    "menu.set_as_windows_menu", "menu.set_as_help_menu", "menu.text", "menu.set_text", "menu.is_enabled",
    "menu.set_enabled", "menu.set_accelerator", "menu.is_checked", "menu.set_checked", "menu.set_icon",
    // Shell resources.
    "resources.close",
    // Tray.
    "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template",
    "tray.set_icon_with_template", "tray.set_menu", "tray.set_show_menu_on_left_click", "tray.set_temp_dir",
    "tray.set_title", "tray.set_tooltip", "tray.set_visible",
    // Dialog.
    "dialog.open", "dialog.save", "dialog.message",
    // Process.
    "process.exit", "process.relaunch",
    // Updater.
    "updater.check", "updater.download", "updater.install", "updater.download_and_install",
    // Credential storage (the device-key item).
    "credentials.store", "credentials.read", "credentials.delete",
};

}  // namespace

std::span<const std::string_view> granted_operations() { return k_granted; }

bool is_granted(std::string_view window_label, std::string_view operation) {
  return window_label == k_main_window && std::find(k_granted.begin(), k_granted.end(), operation) != k_granted.end();
}

std::string refusal(std::string_view operation) { return std::string(operation) + " not allowed"; }

}  // namespace quorvane::platform::permissions
