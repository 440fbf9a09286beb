/*
 * Turns the arguments of `ondrel check` into one application folder and hands it to
 * checkApplication, whose result becomes the exit status. The help test and the usage-error writer
 * defined here also serve other commands. Help is looked for before parsing, so it wins over bad
 * arguments.
 */
#include <iostream>
#include <string>

#include "app/ApplicationCheck.h"
#include "cli/Commands.h"
#include "base/Log.h"
#include "base/VerboseLog.h"

namespace odl {

namespace {
constexpr const char* kUsage =
    "usage: ondrel check APP_DIR [--verbose]\n"
    "  Loads the application on the simulated platform, without a window, and reports its\n"
    "  identifier, preferences, plugins, start page, allow lists, warnings and problems\n"
    "  (preference names and values the host does not read, misspelled plugin params,\n"
    "  classes this build does not have). Exits non-zero when there are problems.\n"
    "  --verbose  also show the host's informational log lines\n";
}  // namespace

bool asksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

int usageError(const std::string& command, const std::string& message) {
  std::cerr << "ondrel " << command << ": " << message << "\n"
            << "Run `ondrel " << command << " --help` for its usage.\n";
  return 2;
}

int runCheckCommand(int argc, char** argv) {
  if (asksForHelp(argc, argv)) {
    std::cout << kUsage;
    return 0;
  }
  std::string appDir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--verbose") {
      // Takes effect during parsing, yet works before or after APP_DIR, because the check starts
      // only once the loop is done.
      setVerboseLogging(true);
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("check", "unknown option " + arg);
    } else if (appDir.empty() && !arg.empty()) {
      // An empty argument fails this test and ends in the error below, just as a second folder
      // does.
      appDir = arg;
    } else {
      return usageError("check", "expected one APP_DIR");
    }
  }
  if (appDir.empty()) return usageError("check", "missing APP_DIR");
  return checkApplication(appDir, std::cout, std::cerr);
}

}  // namespace odl
