#pragma once
// The GTK 3 + WebKitGTK 4.1 backend's private state.

#include <memory>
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

  ~BackendWindow() {
    if (last_press) gdk_event_free(last_press);
  }
};

struct Backend {
  std::thread::id ui_thread;
  WebKitWebContext* context = nullptr;  // the default context, never freed
  linux_backend::GRef<WebKitUserContentManager> content;
  std::vector<std::unique_ptr<BackendWindow>> windows;
  bool automation = false;
  int open_windows = 0;
};

BackendWindow* find_window(Core& core, std::string_view label);

/// Runs `fn` on the UI thread and waits for it; inline when already there.
void run_on_ui(Core& core, const std::function<void()>& fn);

}  // namespace quorvane::platform::detail
