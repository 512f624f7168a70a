// Ending the process for process.exit and process.relaunch without losing the
// page's last changes. The page saves into its local storage when it is
// hidden; closing its view tells it so only by a message to the web process,
// which a process that exits at once (more so on a busy machine) never waits
// for, and the page's writes reach the disk later still, from the network
// process. So each page is told first; once its handlers have run, a query of
// the local-storage data goes through the network process behind the writes
// queued before it; then the windows close. A bound keeps a stuck page from
// holding the process. Closing the
// last window (its close button, or window.close) takes the same road.

#include "platform/linux/backend.h"

namespace quorvane::platform::detail {
namespace {

constexpr guint kSaveLimitMs = 3000;

void close_all_windows(Core& core) {
  Backend& b = *core.backend;
  if (b.closing) return;
  b.closing = true;
  for (auto& w : b.windows) {
    if (w->window) gtk_widget_destroy(w->window);  // the last one ends the loop
  }
}

void on_storage_settled(GObject* manager, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GList* items = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, &error);
  g_list_free_full(items, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
  g_clear_error(&error);
  close_all_windows(*static_cast<Core*>(data));
}

void wait_for_storage(Core& core) {
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(core.backend->context);
  webkit_website_data_manager_fetch(manager, WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, nullptr, on_storage_settled, &core);
}

void on_page_saved(GObject* view, GAsyncResult* result, gpointer data) {
  Core& core = *static_cast<Core*>(data);
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  g_clear_error(&error);  // a page whose handler failed still closes
  if (--core.backend->pages_saving == 0) wait_for_storage(core);
}

gboolean on_save_limit(gpointer data) {
  close_all_windows(*static_cast<Core*>(data));
  return G_SOURCE_REMOVE;
}

void begin_quit(Core& core, int exit_code) {
  Backend& b = *core.backend;
  if (b.exit_code) return;  // already on its way out
  b.exit_code = exit_code;
  for (auto& w : b.windows) {
    if (!w->view) continue;
    const char* uri = webkit_web_view_get_uri(w->view);
    if (!uri || !is_app_origin(uri)) continue;
    ++b.pages_saving;
    webkit_web_view_call_async_javascript_function(
        w->view, "window.dispatchEvent(new PageTransitionEvent('pagehide', {persisted: false}));", -1, nullptr,
        nullptr, "app://localhost/", nullptr, on_page_saved, &core);
  }
  if (b.pages_saving == 0) wait_for_storage(core);
  g_timeout_add(kSaveLimitMs, on_save_limit, &core);
}

}  // namespace

void backend_quit(Core& core, int exit_code, Reply held) {
  core.backend->held_until_exit.push_back(std::move(held));
  begin_quit(core, exit_code);
}

gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<BackendWindow*>(data);
  Backend& b = *w->core->backend;
  if (b.closing || b.open_windows > 1) return FALSE;  // closes now
  begin_quit(*w->core, 0);
  return TRUE;  // closed once the page has saved
}

}  // namespace quorvane::platform::detail
