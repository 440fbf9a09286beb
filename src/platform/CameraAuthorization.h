#pragma once
// Permission to use the camera and the photo library, and the address of the application's
// own page in the system settings (where the user changes those permissions).
// Typed services: platform().service<CaptureDeviceAuthorization>() and
// platform().service<PhotoLibraryAuthorization>().

#include <functional>

namespace odl {

// Opening this URL with Application::openURL shows the application's settings page.
inline constexpr const char* UIApplicationOpenSettingsURLString = "app-settings:";

// The platform's authorisation status values.
enum class AuthorizationStatus {
  NotDetermined = 0,
  Restricted = 1,
  Denied = 2,
  Authorized = 3,
  Limited = 4,  // photo library only: access to a selection of items
};

class CaptureDeviceAuthorization {
 public:
  virtual ~CaptureDeviceAuthorization() = default;
  // Status of camera (video) access. Any thread.
  virtual AuthorizationStatus authorizationStatusForVideo() const = 0;
  // Asks for camera access (the user may be asked once); `completion` receives whether
  // access is granted, on any thread.
  virtual void requestAccessForVideo(std::function<void(bool granted)> completion) = 0;
};

class PhotoLibraryAuthorization {
 public:
  virtual ~PhotoLibraryAuthorization() = default;
  virtual AuthorizationStatus authorizationStatus() const = 0;
  // Asks for library access; `completion` receives the new status, on any thread.
  virtual void requestAuthorization(std::function<void(AuthorizationStatus)> completion) = 0;
};

}  // namespace odl
