#pragma once
// Every service of the desktop platform is installed here, in one function: what the GTK
// backend gives (dialogs, the media relay, web permissions and notifications, browser views,
// camera, photo library, screen chrome, device services) and the desktop clients of the
// account services (push, the secret store, Google and Apple sign-in). GtkPlatform::create
// makes the platform itself; `ondrel run` (and the desktop contract test) call this next.

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/DeviceProfile.h"

namespace odl {

class Answers;
class DesktopAppleIDAuthorization;
class DesktopGoogleSignIn;
class DesktopPushClient;

namespace gtk {
class GtkPlatform;
}

struct DesktopServiceOptions {
  // The desktop application the notifications belong to (may be null: no notifications).
  GtkApplication* application = nullptr;
  // Names the application's secrets; empty installs no secret store.
  std::string applicationId;
  // The answers of an unattended run, if any.
  std::shared_ptr<Answers> answers;
  // The phone the window emulates, if any.
  std::optional<DeviceProfile> device;
};

// The account clients, which the run configures from the application's preferences and
// hands URLs and pushed payloads to.
struct DesktopAccountClients {
  std::shared_ptr<DesktopPushClient> push;
  std::shared_ptr<DesktopGoogleSignIn> googleSignIn;
  std::shared_ptr<DesktopAppleIDAuthorization> appleSignIn;
};

DesktopAccountClients installDesktopServices(const std::shared_ptr<gtk::GtkPlatform>& platform,
                                             const DesktopServiceOptions& options);

}  // namespace odl
