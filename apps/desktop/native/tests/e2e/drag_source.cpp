// A stand-in for a file manager in the drop tests: a small window at the
// right edge of the screen that offers `argv[1]` as a text/uri-list to any
// drag started on it with the primary button. The test drives the pointer;
// the window's title says while a drag is under way, so that the test can
// wait for the drag to start and to end rather than guess how long it takes.

#include <gtk/gtk.h>

#include <string>

namespace {

std::string g_items;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  gtk_selection_data_set(data, gdk_atom_intern_static_string("text/uri-list"), 8,
                         reinterpret_cast<const guchar*>(g_items.data()), static_cast<gint>(g_items.size()));
}

constexpr const char* kTitle = "quorvane-drag-source";
constexpr const char* kDraggingTitle = "quorvane-drag-source dragging";

void on_drag_begin(GtkWidget* area, GdkDragContext*, gpointer) {
  gtk_window_set_title(GTK_WINDOW(gtk_widget_get_toplevel(area)), kDraggingTitle);
}

void on_drag_end(GtkWidget* area, GdkDragContext*, gpointer) {
  gtk_window_set_title(GTK_WINDOW(gtk_widget_get_toplevel(area)), kTitle);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 4) return 2;  // <items> <x> <y>
  g_items = argv[1];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), std::stoi(argv[2]), std::stoi(argv[3]));
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(area, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
