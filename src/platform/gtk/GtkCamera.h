#pragma once
// The camera services of the Linux desktop:
//  - the image picker: the photo library and the saved-photos album are a GTK file chooser
//    over the user's pictures folder; the camera source is not offered (still capture from
//    a video device is not built), so requests for it take the "no camera" path;
//  - library and camera permission: granted unless the unattended answers say "denied";
//  - the saved-photos album: the user's pictures folder.
// No location source is provided: geotagging takes the failed-position path.
// Unattended answers: "pick" (absolute path, or null to cancel) answers the chooser,
// "permission" ("granted"/"denied") the permission requests.

namespace odl {

class Platform;

// Provides the camera services on `platform` (call once, from the desktop platform).
void installGtkCameraServices(Platform& platform);

}  // namespace odl
