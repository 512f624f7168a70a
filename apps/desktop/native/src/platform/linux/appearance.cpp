// The desktop's light or dark preference, handed on to the web view.
//
// WebKitGTK answers the page's `prefers-color-scheme` from GTK's own settings:
// a theme whose name marks it dark, or gtk-application-prefer-dark-theme.
// GTK 3 does not read the desktop-wide preference that current desktops set
// from their appearance panel (GNOME's "color-scheme" key), so a page that
// follows the system theme would stay light on a dark desktop. The key is
// mirrored into GTK's setting at start and whenever it changes.

#include <gtk/gtk.h>

#include "platform/linux/backend.h"

namespace quorvane::platform::detail {
namespace {

constexpr char kInterfaceSchema[] = "org.gnome.desktop.interface";
constexpr char kColorSchemeKey[] = "color-scheme";

// What GTK's setting held before it was first changed here: an explicit
// preference wins, "default" gives the user's own GTK setting back.
gboolean initial_prefers_dark = FALSE;

void apply_color_scheme(GSettings* settings) {
  g_autofree char* scheme = g_settings_get_string(settings, kColorSchemeKey);
  gboolean dark = initial_prefers_dark;
  if (g_strcmp0(scheme, "prefer-dark") == 0) dark = TRUE;
  if (g_strcmp0(scheme, "prefer-light") == 0) dark = FALSE;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

void on_color_scheme_changed(GSettings* settings, char*, gpointer) { apply_color_scheme(settings); }

}  // namespace

void follow_desktop_color_scheme() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE) : nullptr;
  if (!schema) return;
  const bool known = g_settings_schema_has_key(schema, kColorSchemeKey);
  g_settings_schema_unref(schema);
  if (!known) return;  // desktops older than the key: the GTK theme alone decides

  GtkSettings* gtk = gtk_settings_get_default();
  if (!gtk) return;
  g_object_get(gtk, "gtk-application-prefer-dark-theme", &initial_prefers_dark, nullptr);
  // Watched for the life of the process, so the reference is never dropped.
  GSettings* settings = g_settings_new(kInterfaceSchema);
  apply_color_scheme(settings);
  g_signal_connect(settings, "changed::color-scheme", G_CALLBACK(on_color_scheme_changed), nullptr);
}

}  // namespace quorvane::platform::detail
