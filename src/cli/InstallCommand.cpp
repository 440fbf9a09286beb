// `ondrel install APP_DIR` and `ondrel uninstall APP_DIR`: put an application into the
// desktop's application menu for this user (a listed desktop entry with the application's
// name and icon, handling its URL schemes), and take it out again.

#include <glib.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/AppIcon.h"
#include "cli/Commands.h"
#include "platform/Bundle.h"
#include "platform/gtk/DesktopApplication.h"
#include "platform/gtk/DesktopEntry.h"
#include "platform/gtk/GtkPlatform.h"

namespace odl {
namespace {

constexpr const char* kInstallUsage =
    "usage: ondrel install APP_DIR\n"
    "  Adds the application to this user's application menu: a desktop entry that runs\n"
    "  `ondrel run APP_DIR` with the application's name and icon\n"
    "  (Assets.xcassets/AppIcon.appiconset, or a default one), handling its URL schemes,\n"
    "  and a session-bus service file so that a click on one of its notifications starts it.\n";
constexpr const char* kUninstallUsage =
    "usage: ondrel uninstall APP_DIR\n"
    "  Removes the desktop entry, icon and service file that `ondrel install APP_DIR` wrote,\n"
    "  and what `ondrel run APP_DIR` wrote for the desktop (the entry of its URL schemes and\n"
    "  the window's icon).\n";

// What install and uninstall both need to know of an application folder.
struct Installation {
  std::shared_ptr<Bundle> bundle;
  std::string applicationId;
  std::filesystem::path entryFile;
  std::filesystem::path serviceFile;  // the session bus's service file
  std::filesystem::path iconBase;     // without extension
};

std::optional<Installation> locate(const std::string& command, int argc, char** argv) {
  if (argc == 2 && argv[1][0] == '-') {
    usageError(command, std::string("unknown option ") + argv[1]);
    return std::nullopt;
  }
  if (argc != 2 || std::string(argv[1]).empty()) {
    usageError(command, "expected one APP_DIR");
    return std::nullopt;
  }
  std::error_code ec;
  const auto appDir = std::filesystem::absolute(argv[1], ec);
  auto bundle = Bundle::open(appDir);
  if (!bundle) {
    std::cerr << "ondrel " << command << ": " << argv[1] << " is not an application folder\n";
    return std::nullopt;
  }
  Installation installation;
  installation.applicationId = gtk::applicationIdFor(bundle->bundleIdentifier(), "");
  const std::filesystem::path data = g_get_user_data_dir();
  installation.entryFile = data / "applications" / (installation.applicationId + ".desktop");
  installation.iconBase = gtk::userIconBase(installation.applicationId);
  installation.serviceFile =
      data / "dbus-1" / "services" / (installation.applicationId + ".service");
  installation.bundle = std::move(bundle);
  return installation;
}

}  // namespace

int runInstallCommand(int argc, char** argv) {
  if (asksForHelp(argc, argv)) {
    std::cout << kInstallUsage;
    return 0;
  }
  const auto installation = locate("install", argc, argv);
  if (!installation) return 2;
  const Bundle& bundle = *installation->bundle;
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto icon = writeAppIcon(bundle.bundlePath(), installation->iconBase);
  if (program.empty() || !icon) {
    std::cerr << "ondrel install: cannot write the icon under "
              << installation->iconBase.parent_path().string() << "\n";
    return 1;
  }
  gtk::DesktopEntry entry{installation->applicationId,
                          gtk::GtkPlatform::displayNameOf(bundle),
                          {program.string(), "run", bundle.bundlePath().string()},
                          gtk::declaredURLSchemes(bundle.infoDictionary()),
                          {}};
  entry.listed = true;
  entry.icon = icon->string();
  entry.windowClass = gtk::windowClassFor(bundle.bundleIdentifier());
  entry.categories = gtk::desktopCategoriesFor(bundle.infoDictionary());
  const auto applications = installation->entryFile.parent_path();
  if (const auto written = gtk::installDesktopEntry(entry, applications); !written) {
    std::cerr << "ondrel install: " << written.error().message << "\n";
    return 1;
  }
  // The session bus starts the application for a message to its bus name: a click on a
  // notification of the application after it has ended.
  if (const auto written = gtk::installDBusService(installation->applicationId, entry.command,
                                                   installation->serviceFile.parent_path());
      !written) {
    std::cerr << "ondrel install: " << written.error().message << "\n";
    return 1;
  }
  const auto claimed =
      gtk::claimSchemes(entry, installation->applicationId,
                        std::filesystem::path(g_get_user_config_dir()) / "mimeapps.list");
  std::cout << "Installed " << entry.name << " (" << bundle.bundleIdentifier() << ")\n"
            << "  menu entry: " << installation->entryFile.string() << "\n"
            << "  icon: " << icon->string() << "\n"
            << "  started by the session bus: " << installation->serviceFile.string() << "\n";
  for (const auto& scheme : claimed) std::cout << "  handles " << scheme << ": URLs\n";
  return 0;
}

int runUninstallCommand(int argc, char** argv) {
  if (asksForHelp(argc, argv)) {
    std::cout << kUninstallUsage;
    return 0;
  }
  const auto installation = locate("uninstall", argc, argv);
  if (!installation) return 2;
  // Everything install and run wrote for the application: the menu entry or the hidden
  // entry a run wrote for its URL schemes (and those of earlier runs, one per data root),
  // the icon, the session-bus service file, and the URL-scheme associations naming them.
  std::size_t removed = gtk::removeDataFolderEntries(installation->applicationId,
                                                     installation->entryFile.parent_path());
  std::vector<std::filesystem::path> files{installation->entryFile, installation->serviceFile};
  for (const char* extension : {".png", ".svg"}) {
    files.push_back(installation->iconBase);
    files.back() += extension;
  }
  std::vector<std::string> failures;
  for (const auto& file : files) {
    std::error_code ec;
    if (std::filesystem::remove(file, ec)) {
      ++removed;
    } else if (ec) {
      failures.push_back("cannot remove " + file.string() + ": " + ec.message());
    }
  }
  const auto mimeApps = std::filesystem::path(g_get_user_config_dir()) / "mimeapps.list";
  if (const auto removedAssociations =
          gtk::removeHandlerAssociations(mimeApps, installation->applicationId);
      !removedAssociations) {
    failures.push_back(removedAssociations.error().message);
  }
  for (const auto& failure : failures) std::cerr << "ondrel uninstall: " << failure << "\n";
  if (!failures.empty()) return 1;
  if (removed == 0) {
    std::cerr << "ondrel uninstall: " << installation->bundle->bundleIdentifier()
              << " is not installed\n";
    return 1;
  }
  std::cout << "Uninstalled " << installation->bundle->bundleIdentifier() << "\n";
  return 0;
}

}  // namespace odl
