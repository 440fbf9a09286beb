#pragma once
// Registration of an application's URL schemes with the desktop: a desktop entry
// (XDG_DATA_HOME/applications/APP_ID.desktop) that names the schemes of the information
// property list's CFBundleURLTypes as x-scheme-handler MIME types and runs
// `ondrel run APP_DIR --open-url URL`, which starts the application or hands the URL to
// the running instance; the application becomes the default handler of each scheme that
// has none yet.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "base/Value.h"

namespace odl::gtk {

// The URL schemes the property list declares (CFBundleURLTypes / CFBundleURLSchemes),
// lower-cased, valid and not handled by the web view itself, without duplicates.
std::vector<std::string> declaredURLSchemes(const Dictionary& infoDictionary);

// One argument of an Exec line, quoted when needed (desktop entry quoting rules).
std::string quoteExecArgument(const std::string& argument);

struct DesktopEntry {
  std::string applicationId;
  std::string name;
  std::vector<std::string> command;  // program and arguments; "%u" is added at the end
  std::vector<std::string> schemes;
  // The data root the entry runs the application with (empty: the default one). Kept in
  // the entry so that entries whose data root is gone can be removed.
  std::string dataRoot;
  // Entries written by `ondrel install` are listed in the application menu with an icon
  // (an absolute path); the entries `ondrel run` writes only name the URL schemes.
  bool listed = false;
  std::string icon = {};
  // The WM_CLASS of the application's windows, which ties them to the entry in a taskbar
  // (see `windowClassFor`), and the menu categories (see `desktopCategoriesFor`).
  std::string windowClass = {};
  std::string categories = {};

  std::string text() const;
};

// The window class (X11's WM_CLASS instance name; the program name) of every run of an
// application: its application id without a data-root suffix.
std::string windowClassFor(const std::string& bundleIdentifier);

// The menu categories ("Office;") of the property list's LSApplicationCategoryType
// ("public.app-category.productivity"); "Utility;" when it names none this host knows.
std::string desktopCategoriesFor(const Dictionary& infoDictionary);

// Where an application's icon is kept for this user's desktop (without extension): in the
// user's data folder, written by `ondrel install` and by `ondrel run` (the window's icon),
// removed by `ondrel uninstall`.
std::filesystem::path userIconBase(const std::string& applicationId);

// Removes the hidden entries that runs with a data root of their own wrote per data root
// (APP_ID.dHASH.desktop; one run entry per application is written now). Returns how many
// it removed.
std::size_t removeDataFolderEntries(const std::string& baseApplicationId,
                                    const std::filesystem::path& applicationsDir);

// Drops the application's entries from the user's MIME associations file, as default
// handler and as added association. Succeeds when done or when there is nothing to do.
[[nodiscard]] Expected<void> removeHandlerAssociations(const std::filesystem::path& mimeAppsFile,
                                                       const std::string& baseApplicationId);

// Removes the entries of the application `baseApplicationId` (its own id and the ids with a
// data-root suffix) whose data root no longer exists. Returns how many it removed.
std::size_t removeStaleEntries(const std::string& baseApplicationId,
                               const std::filesystem::path& applicationsDir);

// Writes the entry (atomically, only when its text changed). An entry that `ondrel install`
// wrote is kept when `entry` is not a listed one. Succeeds when it is written, kept or
// unchanged.
[[nodiscard]] Expected<void> installDesktopEntry(const DesktopEntry& entry,
                                                 const std::filesystem::path& applicationsDir);

// Makes the installed entry the default handler of each of its schemes that has no
// handler yet, or whose handler is another entry of the same application (the instance
// run last answers). Other applications' handlers are left alone. Returns the schemes
// it claimed.
std::vector<std::string> claimSchemes(const DesktopEntry& entry,
                                      const std::string& baseApplicationId,
                                      const std::filesystem::path& mimeAppsFile);

// Makes `desktopId` the default application of each MIME type in the user's MIME
// associations file (XDG_CONFIG_HOME/mimeapps.list), dropping the application's earlier
// entries from the added associations.
[[nodiscard]] Expected<void> setDefaultHandlers(const std::filesystem::path& mimeAppsFile,
                                                const std::string& desktopId,
                                                const std::vector<std::string>& mimeTypes,
                                                const std::string& baseApplicationId);

// Writes `text` to `file` (atomically, creating its folder; nothing when it already holds
// exactly that text).
[[nodiscard]] Expected<void> writeFileIfChanged(const std::filesystem::path& file,
                                                const std::string& text);

// The session bus's service file for the application (APP_ID.service in
// XDG_DATA_HOME/dbus-1/services): a message for the application's bus name starts it with
// `command` when it is not running. That is how a click on one of its notifications reaches
// an application that has ended (the notification service activates the application's
// "push-opened" action on its bus name).
std::string dbusServiceText(const std::string& applicationId,
                            const std::vector<std::string>& command);
[[nodiscard]] Expected<void> installDBusService(const std::string& applicationId,
                                                const std::vector<std::string>& command,
                                                const std::filesystem::path& servicesDir);

// Whether the entry file was written by `ondrel install`.
bool isInstalledEntry(const std::filesystem::path& file);

}  // namespace odl::gtk
