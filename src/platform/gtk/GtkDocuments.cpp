// Documents on the desktop: the GTK file chooser for picking, and the default application
// or an application chooser for opening a file.

#include <gtk/gtk.h>

#include "base/Log.h"
#include "platform/Answers.h"
#include "platform/DocumentPicker.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "platform/gtk/CallbackData.h"
#include "platform/gtk/DesktopApplication.h"
#include "platform/gtk/FileChooserResult.h"
#include "platform/gtk/GtkDevice.h"

namespace odl {
namespace gtk {
namespace {

// Finds the window that the choosers are modal to. The default application can be absent or a
// plain GApplication, so its type is checked before the cast, and null then means a dialog without
// a parent.
GtkWindow* activeWindow() {
  GApplication* application = g_application_get_default();
  if (application && GTK_IS_APPLICATION(application)) {
    return gtk_application_get_active_window(GTK_APPLICATION(application));
  }
  return nullptr;
}

using PickCompletion = std::function<void(std::optional<std::string>)>;

// Picks one file. The completion travels as signal data from presentPicker to onResponse, so the
// picker keeps no state of its own and several requests do not disturb each other.
class FileChooserPicker : public DocumentPicker {
 public:
  void presentPicker(const std::vector<std::string>& documentTypes,
                     PickCompletion completion) override {
    // An answer that is not a string leaves the path empty. The completion is posted rather than
    // called here, so that, as with the dialog, it does not run before this method has returned.
    if (auto answer = takeUnattendedAnswer(answer_kind::Pick)) {
      std::optional<std::string> path;
      if (answer->isString()) path = answer->asString();
      platform().runLoop().post([completion = std::move(completion), path] { completion(path); });
      return;
    }
    // A native chooser is not a widget that GTK keeps alive: this function owns the reference it
    // gets, and onResponse releases it.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        "Choose a file", activeWindow(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    addFilter(GTK_FILE_CHOOSER(chooser), documentTypes);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // The completion moves to the heap as the handler's data, and the destroy notifier frees it
    // together with the closure.
    g_signal_connect_data(chooser, "response", G_CALLBACK(&FileChooserPicker::onResponse),
                          makeCallbackData<PickCompletion>(std::move(completion)),
                          &freeClosureData<PickCompletion>, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

 private:
  // One filter with the MIME types of every type; none when a type takes any file.
  static void addFilter(GtkFileChooser* chooser, const std::vector<std::string>& types) {
    std::vector<std::string> mimeTypes;
    for (const auto& type : types) {
      const auto mapped = mimeTypesForDocumentType(type);
      // One type without MIME types drops the whole filter. With a first type mapped to
      // "application/pdf" and a second mapped to nothing, a filter would hide files that the
      // second type allows.
      if (mapped.empty()) return;
      mimeTypes.insert(mimeTypes.end(), mapped.begin(), mapped.end());
    }
    if (mimeTypes.empty()) return;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Documents");
    for (const auto& mime : mimeTypes) gtk_file_filter_add_mime_type(filter, mime.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    // The chooser holds its own reference to the filter by now, so the one from the constructor is
    // released.
    g_object_unref(filter);
  }

  static void onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    // The path is read first, because the chooser cannot be asked once it is destroyed. The
    // completion is copied because its storage belongs to the handler, whose life is tied to the
    // dialog. It runs last, when the chooser is gone and another one may be presented.
    const auto path = chosenFilePath(dialog, response);
    const PickCompletion completion = *static_cast<PickCompletion*>(data);
    gtk_native_dialog_destroy(dialog);
    g_object_unref(dialog);
    completion(path);
  }
};

class DesktopDocumentInteraction : public DocumentInteraction {
 public:
  bool presentPreview(const std::string& path, const std::string&) override {
    // The lookup of a default application is skipped while URLs are recorded, so a preview then
    // succeeds on a machine without a viewer too.
    if (!recordsOpenedURLs() && !hasDefaultApplication(path)) return false;
    platform().application().openURL(URL::fileURLWithPath(path).absoluteString(), {}, {});
    return true;
  }

  bool presentOpenInMenu(const std::string& path, const std::string&) override {
    if (recordsOpenedURLs()) {
      platform().application().openURL(URL::fileURLWithPath(path).absoluteString(), {}, {});
      return true;
    }
    GFile* file = g_file_new_for_path(path.c_str());
    // The GFile reference passes to the signal handler: the destroy notifier releases it with the
    // closure, so onChosen can use it without a reference of its own.
    GtkWidget* dialog = gtk_app_chooser_dialog_new(activeWindow(), GTK_DIALOG_MODAL, file);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(&DesktopDocumentInteraction::onChosen), file,
        [](gpointer data, GClosure*) { g_object_unref(static_cast<GFile*>(data)); },
        GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
    return true;
  }

 private:
  static bool hasDefaultApplication(const std::string& path) {
    gboolean uncertain = FALSE;
    // With no data passed, the type is guessed from the name alone and the file is not read. The
    // returned string is ours to free, also when no handler is found.
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    GAppInfo* handler = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    g_free(type);
    if (!handler) return false;
    g_object_unref(handler);
    return true;
  }

  // Launches the chosen application on OK; other responses only close the dialog. The application
  // can be null even on OK, when nothing is selected.
  static void onChosen(GtkDialog* dialog, int response, gpointer data) {
    if (response == GTK_RESPONSE_OK) {
      if (GAppInfo* application = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog))) {
        // A list of one element on the stack is enough, since the launch only borrows the list and
        // the GFile in it.
        GList files{data, nullptr, nullptr};
        GError* error = nullptr;
        if (!g_app_info_launch(application, &files, nullptr, &error)) {
          log(std::string("The file could not be opened: ") + error->message);
          g_clear_error(&error);
        }
        g_object_unref(application);
      }
    }
    gtk_window_destroy(GTK_WINDOW(dialog));
  }
};

}  // namespace

// Registers both document services; the objects have no state and find the active window anew for
// each dialog.
void provideDocuments(Platform& platform) {
  platform.provide<DocumentPicker>(std::make_shared<FileChooserPicker>());
  platform.provide<DocumentInteraction>(std::make_shared<DesktopDocumentInteraction>());
}

}  // namespace gtk

void installGtkDeviceServices(Platform& platform) {
  gtk::provideDeviceInfo(platform);
  gtk::provideReachability(platform);
  gtk::provideMessages(platform);
  gtk::provideDocuments(platform);
}

}  // namespace odl
