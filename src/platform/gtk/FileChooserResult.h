#pragma once
// The local path a GTK file chooser answered with: the chosen file's path when the user
// accepted one, nothing when the dialog was cancelled or the choice has no local path.

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace odl {

inline std::optional<std::string> chosenFilePath(GtkNativeDialog* dialog, int response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
  if (!file) return std::nullopt;
  std::optional<std::string> path;
  if (char* chosen = g_file_get_path(file)) {
    path = chosen;
    g_free(chosen);
  }
  g_object_unref(file);
  return path;
}

}  // namespace odl
