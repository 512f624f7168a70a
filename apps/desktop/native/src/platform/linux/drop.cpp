// Files and folders dragged onto a window from other applications reach the
// page as "drag-enter" {paths}, "drag-over" {paths: []}, "drag-drop" {paths}
// and "drag-leave" {paths: []}. The web view never sees such a drag, so it can
// neither open nor navigate to a dropped file. Drags that start inside the
// application, or that carry no item list (plain text), stay the view's own.

#include "platform/common/drop.h"
#include "platform/linux/backend.h"

namespace quorvane::platform::detail {
namespace {

using Phase = BackendWindow::DropPhase;

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

void emit_drag(BackendWindow& w, const char* event, const std::vector<std::string>& paths) {
  backend_emit(*w.core, event,
               drop::payload(paths).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The item list has arrived, on entering or on the drop. Answers whether it
// names any local file, which is what the window accepts.
bool drop_data(BackendWindow& w, std::string_view uri_list) {
  const std::vector<std::string> paths = drop::paths_from_uri_list(uri_list);
  const bool any = !paths.empty();
  if (w.drop_phase == Phase::entering) {
    w.drop_phase = Phase::inside;
    w.drop_told_page = any;
    if (any) emit_drag(w, "drag-enter", paths);
  } else if (w.drop_phase == Phase::dropping) {
    const bool told = w.drop_told_page;
    w.drop_phase = Phase::none;
    w.drop_told_page = false;
    if (any) {
      emit_drag(w, "drag-drop", paths);
    } else if (told) {
      emit_drag(w, "drag-leave", {});  // nothing usable was dropped after all
    }
  }
  return any;
}

bool drop_motion(BackendWindow& w) {
  if (w.drop_told_page) emit_drag(w, "drag-over", {});
  return w.drop_told_page;
}

void drop_left(BackendWindow& w) {
  const bool told = w.drop_told_page;
  w.drop_phase = Phase::none;
  w.drop_told_page = false;
  if (told) emit_drag(w, "drag-leave", {});
}

void cancel_pending_leave(BackendWindow& w) {
  if (w.drop_leave_source) g_source_remove(w.drop_leave_source);
  w.drop_leave_source = 0;
}

bool from_outside_with_items(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  }
  return false;
}

void request_items(BackendWindow& w, GtkWidget* widget, GdkDragContext* context, guint time) {
  ++w.drop_requests;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto& w = *static_cast<BackendWindow*>(data);
  if (!from_outside_with_items(context)) return FALSE;
  if (w.drop_leave_source) {
    // Left and came back before the leave was told.
    cancel_pending_leave(w);
    drop_left(w);
  }
  if (w.drop_phase == Phase::none) {
    w.drop_phase = Phase::entering;
    request_items(w, widget, context, time);  // answered when the list arrives
  } else if (w.drop_phase == Phase::inside) {
    gdk_drag_status(context, drop_motion(w) ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
  }
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto& w = *static_cast<BackendWindow*>(data);
  if (!from_outside_with_items(context)) return FALSE;
  cancel_pending_leave(w);
  w.drop_phase = Phase::dropping;
  request_items(w, widget, context, time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
  auto& w = *static_cast<BackendWindow*>(data);
  if (w.drop_requests == 0) return;  // the view's own request
  --w.drop_requests;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  const guchar* bytes = gtk_selection_data_get_data(selection);
  const gint length = gtk_selection_data_get_length(selection);
  const std::string_view list =
      bytes && length > 0 ? std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length))
                          : std::string_view();
  const Phase phase = w.drop_phase;
  const bool accepted = drop_data(w, list);
  if (phase == Phase::entering) {
    gdk_drag_status(context, accepted ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
  } else if (phase == Phase::dropping) {
    gtk_drag_finish(context, accepted, FALSE, time);
  }
}

gboolean on_leave_idle(gpointer data) {
  auto& w = *static_cast<BackendWindow*>(data);
  w.drop_leave_source = 0;
  drop_left(w);
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto& w = *static_cast<BackendWindow*>(data);
  if (w.drop_phase == Phase::none) return;  // not a drag of ours
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave right before every drop as well: tell the page only
  // when no drop follows within this round of the loop.
  if (!w.drop_leave_source) w.drop_leave_source = g_idle_add(on_leave_idle, &w);
}

}  // namespace

void connect_drop_handling(BackendWindow& w) {
  // Connected ahead of the view's own handlers, which run last.
  g_signal_connect(w.view, "drag-motion", G_CALLBACK(on_drag_motion), &w);
  g_signal_connect(w.view, "drag-drop", G_CALLBACK(on_drag_drop), &w);
  g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &w);
  g_signal_connect(w.view, "drag-leave", G_CALLBACK(on_drag_leave), &w);
}

#if QUORVANE_TEST_BUILD
Result<void> backend_test_drag(Core& core, std::string_view label, std::string_view phase,
                               std::string_view uri_list) {
  BackendWindow* w = find_window(core, label);
  if (!w) return fail("window not found");
  if (phase == "enter") {
    drop_left(*w);
    w->drop_phase = Phase::entering;
    drop_data(*w, uri_list);
  } else if (phase == "over") {
    drop_motion(*w);
  } else if (phase == "drop") {
    cancel_pending_leave(*w);
    w->drop_phase = Phase::dropping;
    drop_data(*w, uri_list);
  } else if (phase == "leave") {
    drop_left(*w);
  } else {
    return fail("unknown drag phase " + std::string(phase));
  }
  return {};
}
#endif

}  // namespace quorvane::platform::detail
