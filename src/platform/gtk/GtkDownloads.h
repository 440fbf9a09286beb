#pragma once
// Page downloads on the desktop: a save dialog proposes the page's file name in the user's
// Downloads folder (XDG, from user-dirs.dirs); the download goes where the user (or an
// unattended "save" answer) chooses, and the log says where it went, or that it was
// cancelled or failed.

#include <webkit/webkit.h>

#include <filesystem>

namespace odl::gtk {

// Handles every download that starts in `session`.
void watchDownloads(WebKitNetworkSession* session);

// The user's Downloads folder (created when missing).
std::filesystem::path downloadsFolder();

}  // namespace odl::gtk
