/*
 * Follows the downloads of a WebKit session from start to log line. Each new download gets three
 * handlers: one chooses the destination through a dialog or an unattended answer, and two report
 * the outcome. The choice is asynchronous, so the download waits, kept alive by a reference, until
 * the completion sets a destination or cancels. The only shared state is a mark on the download
 * object itself, which stops a cancelled or failed download from being reported again or logged as
 * saved.
 */
#include "platform/gtk/GtkDownloads.h"

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "base/Log.h"
#include "platform/Answers.h"
#include "platform/Downloads.h"
#include "platform/Platform.h"
#include "platform/gtk/CallbackData.h"
#include "platform/gtk/FileChooserResult.h"
#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {
namespace {

// Object data on the download; a non-null value means that its failure or cancellation is already
// dealt with.
constexpr const char* kFailedKey = "odl-download-failed";

using SaveCompletion = std::function<void(std::optional<std::filesystem::path>)>;

GtkWindow* activeWindow() {
  GApplication* application = g_application_get_default();
  if (application && GTK_IS_APPLICATION(application)) {
    return gtk_application_get_active_window(GTK_APPLICATION(application));
  }
  return nullptr;
}

// The path is taken while the dialog still exists, and the completion is copied out of the
// handler's data before the dialog is released. The completion then runs with the dialog already
// closed.
void onSaveResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  const auto path = chosenFilePath(dialog, response);
  const SaveCompletion completion = *static_cast<SaveCompletion*>(data);
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
  completion(path);
}

// Asks where to save, proposing `proposed`: an unattended "save" answer, else a dialog.
void chooseSavePath(const std::filesystem::path& proposed, SaveCompletion completion) {
  if (auto answer = takeUnattendedAnswer(answer_kind::Save)) {
    auto path = savePathFromAnswer(*answer, proposed);
    // Posted, so that the decide-destination handler first returns to WebKit and the destination
    // follows later, just as with the dialog.
    platform().runLoop().post([completion = std::move(completion), path] { completion(path); });
    return;
  }
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Save the download", activeWindow(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // The proposal is split in two: "/tmp/dl/a.pdf" opens the folder "/tmp/dl" with "a.pdf" in the
  // name field. An error from setting the folder is not asked for, as the dialog works without it.
  GFile* folder = g_file_new_for_path(proposed.parent_path().c_str());
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder, nullptr);
  g_object_unref(folder);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), proposed.filename().c_str());
  g_signal_connect_data(chooser, "response", G_CALLBACK(&onSaveResponse),
                        makeCallbackData<SaveCompletion>(std::move(completion)),
                        &freeClosureData<SaveCompletion>, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer) {
  const std::string name = safeDownloadName(suggestedName ? suggestedName : "");
  const std::filesystem::path proposed = unusedPathIn(downloadsFolder(), name);
  // The answer comes after this handler has returned, so the completion holds its own reference to
  // the download until then.
  auto held = GObjectRef<WebKitDownload>::retain(download);
  chooseSavePath(proposed, [held, name](std::optional<std::filesystem::path> chosen) {
    if (!chosen) {
      log("download cancelled: " + name);
      // The mark must be set before the cancel, because cancelling makes WebKit emit "failed", and
      // onFailed would log the download a second time.
      g_object_set_data(G_OBJECT(held.get()), kFailedKey, GINT_TO_POINTER(1));
      webkit_download_cancel(held.get());
      return;
    }
    // A file chosen in the dialog was confirmed there; "accept" names a free one.
    webkit_download_set_allow_overwrite(held.get(), TRUE);
    webkit_download_set_destination(held.get(), chosen->c_str());
  });
  return TRUE;  // the destination is set once chosen
}

void onFailed(WebKitDownload* download, GError* error, gpointer) {
  if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;  // cancelled: said so
  // WebKit emits "finished" after "failed" too, and this mark tells onFinished to keep quiet.
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  log(std::string("download failed: ") + (error ? error->message : "unknown error"));
}

void onFinished(WebKitDownload* download, gpointer) {
  if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;
  const char* destination = webkit_download_get_destination(download);
  log(std::string("download saved: ") + (destination ? destination : "?"));
}

// Connects while the download is only starting, before WebKit asks for a destination. The handlers
// need no user data, since their state sits on the download.
void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(&onDecideDestination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(&onFailed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(&onFinished), nullptr);
}

}  // namespace

// Call this before the session starts a download: earlier ones have already emitted the signal and
// are not seen.
void watchDownloads(WebKitNetworkSession* session) {
  g_signal_connect(session, "download-started", G_CALLBACK(&onDownloadStarted), nullptr);
}

std::filesystem::path downloadsFolder() {
  // Null when the user has no Downloads folder configured; "Downloads" in the home folder is used
  // then. The string belongs to GLib and is not freed.
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::filesystem::path folder = configured ? std::filesystem::path(configured)
                                            : std::filesystem::path(g_get_home_dir()) / "Downloads";
  std::error_code ignored;
  // The overload with an error code does not throw: the path is returned even if the folder cannot
  // be created.
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

}  // namespace odl::gtk
