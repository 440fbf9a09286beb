/*
 * Answers a help request on standard output with status 0, rejects anything but one non-empty
 * directory with status 2 and the usage on standard error, and otherwise returns the status of the
 * application check.
 */
#include <iostream>
#include <string>

#include "app/ApplicationCheck.h"
#include "app/Commands.h"

namespace odl {

namespace {
constexpr const char* kUsage =
    "usage: ondrel check APP_DIR\n"
    "  Loads the application on the simulated platform, without a window, and reports its\n"
    "  identifier, preferences, plugins, start page, allow lists and problems.\n"
    "  Exits non-zero when there are problems.\n";
}  // namespace

bool asksForHelp(int argc, char** argv) {
  // Starts at 1 because argv[0] holds the command name.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

int runCheckCommand(int argc, char** argv) {
  if (asksForHelp(argc, argv)) {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 2 || std::string(argv[1]).empty()) {
    std::cerr << "ondrel check: expected one APP_DIR\n" << kUsage;
    return 2;
  }
  return checkApplication(argv[1], std::cout, std::cerr);
}

}  // namespace odl
