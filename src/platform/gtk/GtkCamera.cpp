/*
 * Shows one file chooser at a time for a picker and turns its answer into a delegate call: a
 * picked image arrives as bytes plus an asset, a video as a file URL, and a cancel or unreadable
 * image as a cancel. An unattended answer skips the chooser but ends in the same finish() step.
 * Picked image paths are remembered by identifier, so an asset's data can be read again later in
 * the run. Saving works the other way, writing encoded pictures into the pictures folder under a
 * time-based name. The permission classes settle their answer at the first request and repeat it
 * afterwards.
 */
#include "platform/gtk/GtkCamera.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "base/AsciiCase.h"
#include "base/Log.h"
#include "platform/Answers.h"
#include "platform/CameraAuthorization.h"
#include "platform/ImagePicker.h"
#include "platform/MimeTypes.h"
#include "platform/Platform.h"
#include "platform/SavedPhotosAlbum.h"
#include "platform/URL.h"
#include "platform/gtk/CallbackData.h"
#include "platform/gtk/FileChooserResult.h"

namespace odl {
namespace gtk {
namespace {

// The user's pictures folder (XDG_PICTURES_DIR, else ~/Pictures): the desktop photo library.
std::filesystem::path picturesFolder() {
  // GLib returns null when no pictures folder is configured, so both null and an empty string lead
  // to the fallback below.
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES); folder && *folder) {
    return folder;
  }
  return std::filesystem::path(g_get_home_dir()) / "Pictures";
}

// The extension without its dot, in lower case for the MIME lookup: "photo.JPG" gives ".JPG", then
// "JPG", then "jpg". A name without an extension gives an empty string.
std::string lowerExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  extension = asciiLowercase(extension);
  return extension;
}

// Judges by the extension alone and never opens the file. An unknown extension gives an empty
// string, which finish() handles as a picture because it lacks the "video/" prefix.
std::string mimeTypeOf(const std::filesystem::path& path) {
  return MimeTypes::system().typeForExtension(lowerExtension(path)).value_or("");
}

// Null means the file could not be opened. An empty file is a success with zero bytes, so callers
// must test the optional and not the size.
std::optional<Bytes> readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A stable identifier for a picked file (FNV-1a of its path).
std::string identifierFor(const std::filesystem::path& path) {
  // The same path always gives the same 16 hex digits, so picking a file twice reuses its entry in
  // pickedFiles_ instead of adding another. The contents play no part in it.
  std::uint64_t hash = 1469598103934665603ull;
  for (const unsigned char c : path.string()) hash = (hash ^ c) * 1099511628211ull;
  return strprintf("%016llX", static_cast<unsigned long long>(hash));
}

// Null when the default application is not a GTK one or has no active window; the chooser then
// opens without a parent.
GtkWindow* activeWindow() {
  GApplication* application = g_application_get_default();
  if (application && GTK_IS_APPLICATION(application)) {
    if (GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(application))) {
      return window;
    }
  }
  return nullptr;
}

// ---- Permissions ----

// Desktop applications may read the user's files and devices; an unattended "permission"
// answer decides instead when one is given. The decision holds for the rest of the run.
class DesktopPermission {
 public:
  // Only reports the decision and never makes one, so it stays NotDetermined until the first
  // request().
  AuthorizationStatus status() const {
    std::lock_guard lock(mutex_);
    return status_;
  }
  AuthorizationStatus request() {
    std::lock_guard lock(mutex_);
    // The answer is taken once, under the lock, so concurrent first requests cannot reach
    // different decisions. Only the string "denied" refuses; no answer, another type or any other
    // text authorizes.
    if (status_ == AuthorizationStatus::NotDetermined) {
      const auto answer = takeUnattendedAnswer(answer_kind::Permission);
      const bool denied = answer && answer->isString() && answer->asString() == "denied";
      status_ = denied ? AuthorizationStatus::Denied : AuthorizationStatus::Authorized;
    }
    return status_;
  }

 private:
  mutable std::mutex mutex_;
  AuthorizationStatus status_ = AuthorizationStatus::NotDetermined;
};

class GtkCaptureDeviceAuthorization : public CaptureDeviceAuthorization {
 public:
  AuthorizationStatus authorizationStatusForVideo() const override { return permission_.status(); }
  void requestAccessForVideo(std::function<void(bool granted)> completion) override {
    // The completion runs before this method returns, but after request() has released its lock,
    // so it may ask for the status again without deadlock.
    completion(permission_.request() == AuthorizationStatus::Authorized);
  }

 private:
  DesktopPermission permission_;
};

class GtkPhotoLibraryAuthorization : public PhotoLibraryAuthorization {
 public:
  AuthorizationStatus authorizationStatus() const override { return permission_.status(); }
  void requestAuthorization(std::function<void(AuthorizationStatus)> completion) override {
    completion(permission_.request());
  }

 private:
  // Separate from the camera's permission object, so each keeps its own decision and asking for
  // one leaves the other undetermined.
  DesktopPermission permission_;
};

// ---- Album ----

class PicturesFolderAlbum : public SavedPhotosAlbum {
 public:
  void saveImage(const Bytes& encoded, const std::string& extension) override {
    const std::filesystem::path folder = picturesFolder();
    std::error_code error;
    // A failure here is not checked on its own: the open below then fails too, and that path logs
    // it.
    std::filesystem::create_directories(folder, error);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "IMG_%Y%m%d_%H%M%S", &local);
    // The stamp has a resolution of one second, so pictures saved within the same second need a
    // suffix. With extension "jpg" the names tried are IMG_20300102_030405.jpg, then
    // IMG_20300102_030405_1.jpg, and so on up to _999.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const std::string name = std::string(stamp) +
                               (attempt ? "_" + std::to_string(attempt) : std::string()) + "." +
                               extension;
      const std::filesystem::path path = folder / name;
      // O_EXCL makes the check for an existing file and the creation one step, so an existing
      // picture is never overwritten, even if another program creates the same name at that
      // moment.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      // Only a taken name is worth another attempt. Other errors, such as a missing folder or no
      // permission, would hit the next name as well.
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) break;
      const std::uint8_t* data = encoded.data();
      std::size_t left = encoded.size();
      bool ok = true;
      // write() may accept only part of the data, so the loop advances by what was taken: of 10000
      // bytes with 4096 written, 5904 are left for the next call. An interrupted call is repeated.
      while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          ok = false;
          break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
      }
      // Some file systems report a failed write only at close, so success is decided after it. A
      // file that failed is removed below, leaving no truncated picture in the folder.
      if (::close(fd) != 0) ok = false;
      if (ok) return;
      ::unlink(path.c_str());
      break;
    }
    log("Could not save the picture to " + folder.string() + ": " + std::strerror(errno));
  }
};

// ---- Picker ----

class GtkImagePicker : public ImagePicker, public std::enable_shared_from_this<GtkImagePicker> {
 public:
  bool isSourceTypeAvailable(ImagePickerSourceType type) const override {
    return type == ImagePickerSourceType::PhotoLibrary ||
           type == ImagePickerSourceType::SavedPhotosAlbum;
  }
  std::vector<std::string> availableMediaTypesForSourceType(
      ImagePickerSourceType type) const override {
    if (!isSourceTypeAvailable(type)) return {};
    return {kUTTypeImage, kUTTypeMovie};
  }
  bool popoverControllerAvailable() const override { return false; }
  std::shared_ptr<PickerPopover> createPopover(
      const std::shared_ptr<ImagePickerController>&) override {
    return nullptr;
  }

  void presentPicker(const std::shared_ptr<ImagePickerController>& picker, bool animated,
                     ModalPresentationStyle, std::function<void()> completion) override {
    // The picker and its delegate hear of the appearance before any result can reach them, in the
    // unattended case as well as with the chooser.
    picker->viewWillAppear(animated);
    PickerScreen screen;
    const auto& types = picker->mediaTypes();
    const bool images = std::find(types.begin(), types.end(), kUTTypeImage) != types.end();
    // A picker that accepts both pictures and videos gets the picture title.
    screen.title = images ? "Choose a picture" : "Choose a video";
    if (const auto delegate = picker->delegate()) {
      delegate->navigationControllerWillShowViewController(picker, screen);
    }
    if (completion) platform().runLoop().post(std::move(completion));

    if (auto answer = takeUnattendedAnswer(answer_kind::Pick)) {
      const std::weak_ptr<GtkImagePicker> weakSelf = weak_from_this();
      const std::weak_ptr<ImagePickerController> weakPicker = picker;
      // An answer that is not a string, such as null, becomes an empty optional, which finish()
      // reports as a cancel.
      const std::optional<std::string> path =
          answer->isString() ? std::optional(answer->asString()) : std::nullopt;
      // Posted rather than called, so the delegate is not told of a result while presentPicker is
      // still running, and queued after the presentation's completion. The weak pointers drop the
      // answer if the service or the picker is gone by then.
      platform().runLoop().post([weakSelf, weakPicker, path] {
        const auto self = weakSelf.lock();
        const auto target = weakPicker.lock();
        if (self && target) self->finish(target, path);
      });
      return;
    }
    openChooser(picker, screen.title);
  }

  void dismissPicker(const std::shared_ptr<ImagePickerController>& picker, bool,
                     std::function<void()> completion) override {
    // Closes the chooser only if it belongs to this picker, so dismissing an older picker leaves a
    // newer one's chooser open. The completion is posted in either case.
    if (chooser_ && picker == chooserPicker_.lock()) closeChooser();
    if (completion) platform().runLoop().post(std::move(completion));
  }

  std::optional<Bytes> requestImageDataForAsset(const PhotoAsset& asset) override {
    // The path is copied under the lock and the file read after releasing it, so a slow read does
    // not block other users of the map. The bytes are those on disk now, which may differ from the
    // ones first delivered.
    std::filesystem::path path;
    {
      std::lock_guard lock(mutex_);
      const auto it = pickedFiles_.find(asset.identifier);
      // Only images reported by finish() in this run are known here; videos are never entered.
      if (it == pickedFiles_.end()) return std::nullopt;
      path = it->second;
    }
    return readWholeFile(path);
  }

 private:
  // Data of the "response" handler, freed with its closure. The weak pointer keeps an open chooser
  // from holding the picker service alive.
  struct ChooserContext {
    std::weak_ptr<GtkImagePicker> picker;
  };

  void openChooser(const std::shared_ptr<ImagePickerController>& picker, const std::string& title) {
    // chooser_ can track a single dialog, so an earlier one is closed first. Its picker gets no
    // callback from this.
    closeChooser();
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), activeWindow(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    GtkFileChooser* fileChooser = GTK_FILE_CHOOSER(chooser);
    GtkFileFilter* filter = gtk_file_filter_new();
    const auto& types = picker->mediaTypes();
    const bool images = std::find(types.begin(), types.end(), kUTTypeImage) != types.end();
    const bool movies = std::find(types.begin(), types.end(), kUTTypeMovie) != types.end();
    gtk_file_filter_set_name(filter, images && movies ? "Pictures and videos"
                                     : images         ? "Pictures"
                                                      : "Videos");
    if (images) {
      gtk_file_filter_add_mime_type(filter, "image/jpeg");
      gtk_file_filter_add_mime_type(filter, "image/png");
    }
    if (movies) gtk_file_filter_add_mime_type(filter, "video/*");
    gtk_file_chooser_add_filter(fileChooser, filter);
    // The chooser keeps its own reference to the filter, so the one from creation is given up
    // here.
    g_object_unref(filter);
    GFile* folder = g_file_new_for_path(picturesFolder().c_str());
    gtk_file_chooser_set_current_folder(fileChooser, folder, nullptr);
    g_object_unref(folder);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);

    g_signal_connect_data(chooser, "response", G_CALLBACK(onResponse),
                          makeCallbackData<ChooserContext>(weak_from_this()),
                          &freeClosureData<ChooserContext>, GConnectFlags(0));
    // Takes over the reference returned by gtk_file_chooser_native_new; closeChooser() releases
    // it.
    chooser_ = chooser;
    chooserPicker_ = picker;
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  void closeChooser() {
    // The member is cleared before the teardown, so a nested or repeated call finds null and does
    // nothing.
    if (GtkFileChooserNative* chooser = std::exchange(chooser_, nullptr)) {
      // Disconnected before the dialog is destroyed, so that closing it from code cannot come back
      // as a user's response.
      g_signal_handlers_disconnect_matched(chooser, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                           reinterpret_cast<gpointer>(onResponse), nullptr);
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser));
      g_object_unref(chooser);
    }
  }

  static void onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    const auto self = static_cast<ChooserContext*>(data)->picker.lock();
    if (!self) return;
    // The path and the picker must be fetched before closeChooser(), which destroys the dialog the
    // path is read from. The chooser is closed before the delegate runs, so the delegate may
    // present another picker at once.
    const auto path = chosenFilePath(dialog, response);
    const auto picker = self->chooserPicker_.lock();
    self->closeChooser();
    if (picker) self->finish(picker, path);
  }

  // Reports the chosen file (or a cancel) to the picker's delegate.
  void finish(const std::shared_ptr<ImagePickerController>& picker,
              const std::optional<std::string>& chosen) {
    const auto delegate = picker->delegate();
    if (!delegate) return;
    if (!chosen) {
      delegate->imagePickerControllerDidCancel(picker);
      return;
    }
    const std::filesystem::path path = *chosen;
    const std::string mime = mimeTypeOf(path);
    ImagePickerInfo info;
    // Videos are passed on by URL without being read into memory, so an unreadable one is not
    // noticed here.
    if (mime.rfind("video/", 0) == 0) {
      info.mediaType = kUTTypeMovie;
      info.mediaURL = URL::fileURLWithPath(path.string()).absoluteString();
      delegate->imagePickerControllerDidFinishPickingMediaWithInfo(picker, info);
      return;
    }
    auto bytes = readWholeFile(path);
    // The delegate still gets an answer when the image cannot be read; a cancel is the outcome it
    // already handles.
    if (!bytes) {
      log("The chosen file cannot be read: " + path.string());
      delegate->imagePickerControllerDidCancel(picker);
      return;
    }
    PhotoAsset asset;
    asset.identifier = identifierFor(path);
    // Unlike lowerExtension(), this keeps the case of the file name: "A.PNG" puts "PNG" into the
    // asset URL.
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    asset.url = photoAssetURL(asset.identifier, extension);
    asset.fileName = path.filename().string();
    asset.mimeType = mime;
    asset.size = bytes->size();
    {
      std::lock_guard lock(mutex_);
      // Recorded before the delegate is called, so it can request the asset's data from inside its
      // callback.
      pickedFiles_[asset.identifier] = path;
    }
    info.mediaType = kUTTypeImage;
    info.originalImage = std::move(bytes);
    info.asset = std::move(asset);
    delegate->imagePickerControllerDidFinishPickingMediaWithInfo(picker, info);
  }

  // Owned reference to the open chooser, null when none is shown.
  GtkFileChooserNative* chooser_ = nullptr;
  std::weak_ptr<ImagePickerController> chooserPicker_;
  // Guards pickedFiles_ only; the chooser members are used without it.
  std::mutex mutex_;
  std::map<std::string, std::filesystem::path> pickedFiles_;
};

}  // namespace
}  // namespace gtk

void installGtkCameraServices(Platform& platform) {
  platform.provide<ImagePicker>(std::make_shared<gtk::GtkImagePicker>());
  platform.provide<CaptureDeviceAuthorization>(
      std::make_shared<gtk::GtkCaptureDeviceAuthorization>());
  platform.provide<PhotoLibraryAuthorization>(
      std::make_shared<gtk::GtkPhotoLibraryAuthorization>());
  platform.provide<SavedPhotosAlbum>(std::make_shared<gtk::PicturesFolderAlbum>());
}

}  // namespace odl
