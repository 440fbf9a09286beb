#pragma once
// The device services of the desktop: facts from the firmware's DMI data and os-release,
// the display bell for vibration, reachability from GIO's network monitor and
// NetworkManager, e-mail drafts through xdg-email, the launcher badge through the
// launcher-entry D-Bus signal with a permission asked in a dialog, the GTK file chooser
// and opening files with their default application or an application chooser.
// The pure helpers below are what the services decide; they are tested on their own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/MailComposer.h"

namespace odl {

class Platform;

// Provides every device service of the desktop on `platform`.
void installGtkDeviceServices(Platform& platform);

namespace gtk {

// Whether firmware vendor and product names (DMI sys_vendor, product_name) are those of a
// virtual machine.
bool isVirtualMachineFirmware(const std::string& vendor, const std::string& product);

// NetworkManager's view of the primary connection, turned into reachability facts.
struct LinkFacts {
  std::uint32_t flags = 0;  // reachability flag bits
  bool linkKindKnown = false;
  std::optional<std::string> radioAccessTechnology;
};
// `online`: the network monitor sees a route; `connectionType`: NetworkManager's
// PrimaryConnectionType (empty when NetworkManager does not run); `modemCapabilities`:
// the modem device's CurrentCapabilities bits, when the link is a modem.
LinkFacts linkFactsFor(bool online, const std::string& connectionType,
                       std::optional<std::uint32_t> modemCapabilities);

// The xdg-email argument vector for a draft whose attachments were written to
// `attachmentFiles` (same order): the program and one mailto URL.
std::vector<std::string> xdgEmailArguments(
    const MailDraft& draft, const std::vector<std::filesystem::path>& attachmentFiles);
// The draft as one mailto: URL, every part percent-encoded, recipients that are not plain
// addresses left out, each attachment file as an "attach" part.
std::string mailtoURLFor(const MailDraft& draft,
                         const std::vector<std::filesystem::path>& attachmentFiles);
// A file name safe to create inside a folder and to list in a mail program's attachment
// text: the last component of `name` with every character but letters, digits, ".", "-"
// and "_" replaced by "_"; "attachment" when nothing usable is left.
std::string safeFileName(const std::string& name);

// The launcher-entry object path and application URI for a desktop entry id.
std::string launcherEntryObjectPath(const std::string& applicationId);
std::string launcherEntryApplicationURI(const std::string& applicationId);

// The parts installGtkDeviceServices provides.
void provideDeviceInfo(Platform& platform);
void provideReachability(Platform& platform);
void provideMessages(Platform& platform);
void provideDocuments(Platform& platform);

}  // namespace gtk
}  // namespace odl
