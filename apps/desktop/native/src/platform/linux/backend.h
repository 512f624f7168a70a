#pragma once
// The GTK 3 + WebKitGTK 4.1 backend's private state.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/common/core.h"
#include "platform/linux/gobject.h"

namespace quorvane::platform::detail {

struct BackendWindow {
  Core* core = nullptr;
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK as a toplevel; null once destroyed
  WebKitWebView* view = nullptr;
  bool handed_to_automation = false;
  GdkEvent* last_press = nullptr;  // the primary-button press that is still held
  int width = 0;
  int height = 0;
  bool iconified = false;

  // A drag of files from another application (drop.cpp).
  enum class DropPhase { none, entering, inside, dropping };
  DropPhase drop_phase = DropPhase::none;
  bool drop_told_page = false;  // the page got "drag-enter" for this drag
  int drop_requests = 0;        // item-list requests of ours not yet answered
  guint drop_leave_source = 0;  // a leave waiting to see whether a drop follows

  ~BackendWindow() {
    if (last_press) gdk_event_free(last_press);
    if (drop_leave_source) g_source_remove(drop_leave_source);
  }
};

struct Backend {
  std::thread::id ui_thread;
  WebKitWebContext* context = nullptr;  // lives as long as the process
  linux_backend::GRef<WebKitUserContentManager> content;
  std::vector<std::unique_ptr<BackendWindow>> windows;
  bool automation = false;
  int open_windows = 0;
  bool dialog_open = false;

  // Ending the process (quit.cpp): the calls that never get an answer, the
  // pages still saving, and the status to exit with.
  std::vector<Reply> held_until_exit;
  int pages_saving = 0;
  bool closing = false;
  std::optional<int> exit_code;
};

BackendWindow* find_window(Core& core, std::string_view label);

/// Hands files dragged onto the window's view to the page as drag events.
void connect_drop_handling(BackendWindow& w);

/// The "delete-event" handler of a window: closing the last one ends the
/// process once its page has saved (quit.cpp).
gboolean on_window_delete(GtkWidget* widget, GdkEvent* event, gpointer data);

/// Makes `image` (encoded, e.g. PNG), scaled to `size` pixels square, the icon
/// of every window made from now on; nothing when it does not decode.
void set_default_window_icon(std::span<const uint8_t> image, int size);

/// Makes the web view's `prefers-color-scheme` follow the desktop's light or
/// dark preference, now and as it changes (appearance.cpp). After gtk_init.
void follow_desktop_color_scheme();

/// Runs `fn` on the UI thread and waits for it; inline when already there.
void run_on_ui(Core& core, const std::function<void()>& fn);

}  // namespace quorvane::platform::detail
