/*
 * Launches an application on SimPlatform with a throwaway data folder and reports what the
 * launched host ended up with. checkApplication sets the order: it resolves the folder, refuses a
 * bad identifier, makes the scratch folder, installs the platform, runs the delegate and the run
 * loop until idle, and then lets writeReport read the host. writeReport gathers problems and
 * warnings from the bundle, the host and checkConfiguration; the problems alone decide whether a
 * finished report gives 0 or 1. The platform is shared state reached through platform(), so it is
 * taken down after the delegate has gone.
 */
#include "app/ApplicationCheck.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/AppDelegate.h"
#include "app/ConfigurationCheck.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPlugin.h"
#include "host/ODLIntentAndNavigationFilter.h"
#include "host/ODLViewController.h"
#include "platform/sim/SimPlatform.h"

namespace odl {
namespace {

// A private data root for the launch (Documents, Library, tmp), removed
// afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code ec;
    std::string pattern =
        (std::filesystem::temp_directory_path(ec) / "ondrel-check-XXXXXX").string();
    // mkdtemp fills in the six X characters in place, hence the writable string, and creates the
    // folder for its owner alone. On failure path_ stays empty, which is what checkApplication
    // tests.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() { remove(); }
  // A copy would delete the same folder a second time, perhaps while the other object still uses
  // it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    // The cleared path turns a second call, such as the destructor's, into a no-op.
    path_.clear();
  }

 private:
  std::filesystem::path path_;
};

std::string infoString(const Bundle& bundle, const char* key) {
  const Value* value = bundle.objectForInfoDictionaryKey(key);
  // A value of another type, such as a number, also reads as "(not set)".
  return value && value->isString() ? value->asString() : std::string("(not set)");
}

std::string displayValue(const Value& value) {
  if (value.isString()) return value.asString();
  if (value.isBool()) return value.asBool() ? "true" : "false";
  // std::to_string prints six decimals, so 20 appears as "20.000000".
  if (value.isNumber()) return std::to_string(value.asDouble());
  return std::string("(") + value.kindName() + ")";
}

// Tries the bare name, then the name behind the executable's: with CFBundleExecutable "Demo", a
// class "Echo" is also found as "Demo.Echo".
bool classAvailable(const std::string& className, const Bundle& bundle) {
  const auto& registry = ODLClassRegistry::shared();
  if (registry.contains(className)) return true;
  const Value* executable = bundle.objectForInfoDictionaryKey("CFBundleExecutable");
  return executable && executable->isString() &&
         registry.contains(executable->asString() + "." + className);
}

void writeList(std::ostream& out, const std::string& title, const std::vector<std::string>& items) {
  out << title << "\n";
  if (items.empty()) out << "  (none)\n";
  for (const auto& item : items) out << "  " << item << "\n";
  out << "\n";
}

struct AllowLists {
  std::vector<std::string> navigations;
  std::vector<std::string> intents;
};

// The lists of the filter instance the application runs, or of a fresh
// configuration pass when the application does not map the filter.
AllowLists allowLists(ODLViewController& host) {
  for (const auto& [className, plugin] : host.pluginObjects()) {
    // The cast finds the filter by its type, so the name it is registered under does not matter.
    if (const auto filter = std::dynamic_pointer_cast<ODLIntentAndNavigationFilter>(plugin)) {
      return {filter->allowNavigations(), filter->allowIntents()};
    }
  }
  auto filter = std::make_shared<ODLIntentAndNavigationFilter>();
  filter->setViewController(host.weak_from_this());
  host.parseSettingsWithParser(*filter);
  // The lists are copied into the result and do not depend on how long this filter lives.
  return {filter->allowNavigations(), filter->allowIntents()};
}

// What is wrong with the bundle's information property list and identifier.
std::vector<std::string> bundleProblems(const Bundle& bundle) {
  std::vector<std::string> problems;
  if (const auto& problem = bundle.infoProblem()) problems.push_back(*problem);
  if (!bundle.declaresBundleIdentifier()) {
    problems.push_back("Info.plist sets no CFBundleIdentifier; the folder name \"" +
                       bundle.bundleIdentifier() + "\" stands in for it");
  }
  return problems;
}

// Whether the application maps the navigation filter: without it every navigation,
// the start page included, goes unanswered and is cancelled.
bool mapsNavigationFilter(ODLViewController& host) {
  // Goes by the class name in the map, while allowLists looks for a live object; a derived class
  // under another name does not count here.
  for (const auto& [service, className] : host.pluginsMap()) {
    if (className == "ODLIntentAndNavigationFilter") return true;
  }
  return false;
}

// Writes the report; returns the problems found.
std::vector<std::string> writeReport(ODLViewController& host, const std::filesystem::path& appDir,
                                     std::ostream& out) {
  // Needs the platform checkApplication installed, so the report must be written before that is
  // cleared.
  const Bundle& bundle = platform().mainBundle();
  std::vector<std::string> problems = bundleProblems(bundle);

  out << "Application\n"
      << "  folder: " << appDir.string() << "\n"
      << "  identifier: " << bundle.bundleIdentifier() << "\n"
      << "  name: " << infoString(bundle, "CFBundleDisplayName") << "\n"
      << "  version: " << infoString(bundle, "CFBundleShortVersionString") << " ("
      << infoString(bundle, "CFBundleVersion") << ")\n"
      << "  configuration: " << host.configFilePath().value_or("(missing)") << "\n\n";

  std::vector<std::pair<std::string, std::string>> preferences;
  for (const auto& [key, value] : host.settings())
    preferences.emplace_back(key, displayValue(value));
  // Sorting by key makes the report's order independent of how the host stores its settings.
  std::sort(preferences.begin(), preferences.end());
  std::vector<std::string> preferenceLines;
  for (const auto& [key, value] : preferences) preferenceLines.push_back(key + " = " + value);
  writeList(out, "Preferences", preferenceLines);

  std::vector<std::string> pluginLines;
  for (const auto& [service, className] : host.pluginsMap()) {
    std::string line = service + " -> " + className;
    // The configuration check below names the class as a problem.
    if (!classAvailable(className, bundle)) line += "  (class not available)";
    pluginLines.push_back(std::move(line));
  }
  writeList(out, "Plugins (service -> class)", pluginLines);

  writeList(out, "Start-up plugins", host.startupPluginNames());

  std::vector<std::string> engineLines;
  if (const auto engine = host.webViewEngine()) {
    for (const auto& [registeredAs, plugin] : host.pluginObjects()) {
      // A plugin that is no engine casts to null, and `engine` is not null here, so it is skipped
      // too. The search is by object because the map's key tells which name the engine was
      // registered under.
      if (std::dynamic_pointer_cast<ODLWebViewEngineProtocol>(plugin) != engine) continue;
      std::string line = plugin->className();
      if (registeredAs != plugin->className()) line += " (standing in for " + registeredAs + ")";
      engineLines.push_back(std::move(line));
    }
  }
  writeList(out, "Web view engine", engineLines);

  out << "Start page\n  " << host.wwwFolderName() << "/" << host.startPage() << "\n";
  if (const auto url = host.appUrl()) {
    out << "  URL: " << *url << "\n";
  } else {
    const std::string message = "ERROR: Start Page at '" + host.wwwFolderName() + "/" +
                                host.startPage() + "' was not found.";
    out << "  URL: none (" << message << ")\n";
    // The message appears beside the URL and again among the problems, which makes the status 1.
    problems.push_back(message);
  }
  if (const auto error = host.errorURL()) out << "  error page: " << *error << "\n";
  out << "\n";

  const AllowLists lists = allowLists(host);
  writeList(out, "Allow navigation", lists.navigations);
  writeList(out, "Allow intent", lists.intents);

  std::vector<std::string> warnings;
  if (const auto path = host.configFilePath()) {
    const ConfigurationFindings findings = checkConfiguration(*path, bundle);
    problems.insert(problems.end(), findings.problems.begin(), findings.problems.end());
    warnings.insert(warnings.end(), findings.warnings.begin(), findings.warnings.end());
  }
  if (!mapsNavigationFilter(host)) {
    warnings.push_back(
        "config.xml maps no feature to ODLIntentAndNavigationFilter: every navigation, the "
        "start page included, is refused");
  }
  writeList(out, "Warnings", warnings);

  writeList(out, "Problems", problems);
  return problems;
}

}  // namespace

int checkApplication(const std::filesystem::path& appDir, std::ostream& out, std::ostream& err,
                     std::vector<std::string>* problems) {
  std::error_code ec;
  // Makes the path absolute and shortens parts such as "a/../b" to "b" by text alone, without
  // following symbolic links.
  const std::filesystem::path folder = std::filesystem::absolute(appDir, ec).lexically_normal();
  if (ec || !std::filesystem::is_directory(folder, ec)) {
    err << "ondrel check: " << appDir.string() << " is not a folder\n";
    return 2;
  }
  // The identifier names the data folder and the preferences file: refuse it before either
  // is touched.
  if (const auto bundle = Bundle::open(folder)) {
    if (const auto checked = bundle->checkBundleIdentifier(); !checked) {
      err << "ondrel check: " << checked.error().message << "\n";
      return 1;
    }
  }
  // Declared before `sim`, so on each return its folder is deleted after the local handle on the
  // platform has gone.
  ScratchFolder data;
  if (data.path().empty()) {
    err << "ondrel check: cannot create a temporary data folder\n";
    return 2;
  }
  const auto sim = SimPlatform::install(folder, data.path());
  if (!sim) {
    err << "ondrel check: cannot open " << folder.string() << " as an application folder\n";
    return 2;
  }
  // A configuration error ends the check the way it ends the application.
  sim->setFatalHandler([&err, &data](const std::string& message) {
    err << message << std::endl;
    // std::exit does not destroy local objects, so without this call the scratch folder would stay
    // behind. It also means that checkApplication does not return to its caller after a fatal
    // error.
    data.remove();
    std::exit(1);
  });

  int status = 0;
  {
    // The inner scope destroys the delegate while the platform is still installed; the run loop is
    // then drained once more, so that work queued during the destruction can run before tearDown.
    AppDelegate application;
    application.willFinishLaunching({});
    application.didFinishLaunching({});
    // Work the launch has queued must be done before the report reads the host.
    sim->simRunLoop().runUntilIdle();
    if (const auto host = application.viewController()) {
      const auto found = writeReport(*host, folder, out);
      status = found.empty() ? 0 : 1;
      // Filled in here and nowhere else: after an early return the caller's list is untouched,
      // which is how the bundle command tells a refusal already printed to `err` from problems it
      // must print itself.
      if (problems) *problems = found;
    }
    out.flush();
  }
  sim->simRunLoop().runUntilIdle();
  sim->tearDown();
  setPlatform(nullptr);
  return status;
}

}  // namespace odl
