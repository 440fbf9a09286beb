/*
 * Adds a sheet to the default display at application priority and remembers it by address, not by
 * text.
 */
#include "platform/gtk/StyleSheet.h"

#include <gtk/gtk.h>

#include <set>

namespace odl::gtk {

void installStyleSheet(const char* css) {
  static std::set<const char*> installed;
  GdkDisplay* display = gdk_display_get_default();
  // The display is tested first, so a call made too early does not mark the sheet as installed.
  if (!display || !installed.insert(css).second) return;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

}  // namespace odl::gtk
