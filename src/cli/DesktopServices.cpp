/*
 * Fills a GtkPlatform with the services that application code asks for by interface. The backend
 * services go in first, then the account clients, which are also returned so that the caller can
 * configure them and pass events on. The options decide which optional parts exist: a missing
 * application, application id or set of answers leaves out the service that depends on it. Window
 * lookups happen when a service needs a window, not at installation.
 */
#include "cli/DesktopServices.h"

#include "platform/Answers.h"
#include "platform/WebPermissions.h"
#include "platform/accounts/DesktopAppleIDAuthorization.h"
#include "platform/accounts/DesktopGoogleSignIn.h"
#include "platform/accounts/DesktopPushClient.h"
#include "platform/gtk/GtkBrowserViews.h"
#include "platform/gtk/GtkCamera.h"
#include "platform/gtk/GtkDevice.h"
#include "platform/gtk/GtkDialogs.h"
#include "platform/gtk/GtkPhotoLibrary.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/GtkPushNotifications.h"
#include "platform/gtk/GtkScreenChrome.h"
#include "platform/gtk/GtkSecretStore.h"
#include "platform/gtk/GtkWebNotifications.h"
#include "platform/gtk/LoopbackMediaRelay.h"

namespace odl {
namespace {

void installBackendServices(const std::shared_ptr<gtk::GtkPlatform>& platform,
                            const DesktopServiceOptions& options) {
  // The callbacks below hold the platform weakly. A shared pointer inside a service that the
  // platform owns would form a cycle and keep both alive; with this one, the lookup gives null
  // once the platform is gone.
  const std::weak_ptr<gtk::GtkPlatform> weak = platform;
  const auto mainWindow = [weak]() -> GtkWindow* {
    const auto self = weak.lock();
    return self ? self->window() : nullptr;
  };
  platform->provide<Dialogs>(std::make_shared<gtk::GtkDialogs>([mainWindow]() -> GtkWindow* {
    // Alerts of the in-app browser's page belong over the browser's window.
    if (GtkWindow* browser = gtk::visibleBrowserWindow()) return browser;
    // Reached only while no browser window is visible; the choice is made anew on each call.
    return mainWindow();
  }));
  platform->provide<MediaRelay>(std::make_shared<gtk::LoopbackMediaRelay>());
  const std::string displayName = gtk::GtkPlatform::displayNameOf(platform->mainBundle());
  platform->provide<WebPermissions>(std::make_shared<WebPermissions>(displayName));
  // Provided even without an application, which is then passed on as null. The callback brings the
  // main window to the front, or does nothing if there is none.
  platform->provide<gtk::GtkWebNotifications>(std::make_shared<gtk::GtkWebNotifications>(
      options.application ? G_APPLICATION(options.application) : nullptr, [mainWindow] {
        if (GtkWindow* window = mainWindow()) gtk_window_present(window);
      }));
  gtk::installGtkBrowserViews(*platform, mainWindow);
  installGtkCameraServices(*platform);
  installGtkPhotoLibrary(*platform);
  gtk::installGtkScreenChrome(*platform, options.device);
  installGtkDeviceServices(*platform);
  if (options.answers) platform->provide<Answers>(options.answers);
}

DesktopAccountClients installAccountClients(gtk::GtkPlatform& platform,
                                            const DesktopServiceOptions& options) {
  DesktopAccountClients clients;
  // Without an application clients.push stays null, so callers have to test it before use. The two
  // sign-in clients below are always set.
  if (options.application) {
    clients.push = std::make_shared<DesktopPushClient>(
        std::make_shared<gtk::GtkPushNotifications>(G_APPLICATION(options.application)));
    // The platform gets the same object under its interface type, while the returned struct keeps
    // the concrete type, so what the caller configures is what the application uses.
    platform.provide<PushClient>(clients.push);
  }
  // Secrets are kept per application and data root (the application id tells them apart).
  if (!options.applicationId.empty()) {
    platform.provide<SecretStore>(std::make_shared<gtk::GtkSecretStore>(options.applicationId));
  }
  clients.googleSignIn = std::make_shared<DesktopGoogleSignIn>();
  platform.provide<GoogleSignInClient>(clients.googleSignIn);
  clients.appleSignIn = std::make_shared<DesktopAppleIDAuthorization>();
  platform.provide<AppleIDAuthorization>(clients.appleSignIn);
  return clients;
}

}  // namespace

// The backend step needs the shared pointer itself to derive its weak one; the account step stores
// no reference to the platform and takes it plainly.
DesktopAccountClients installDesktopServices(const std::shared_ptr<gtk::GtkPlatform>& platform,
                                             const DesktopServiceOptions& options) {
  installBackendServices(platform, options);
  return installAccountClients(*platform, options);
}

}  // namespace odl
