// Process entry: dispatches `ondrel COMMAND ...` to the command's own entry.
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/Commands.h"
#include "bridge/ODLVersion.h"

namespace {

// Kept by hand beside kCommands: a new command needs a line here as well as a table entry.
constexpr const char* kUsage =
    "usage: ondrel COMMAND [ARGS...]\n"
    "  create DIR [--id ID] [--name NAME]   write a new application folder\n"
    "  check APP_DIR                        report what the host makes of an application\n"
    "  run APP_DIR [options]                run an application in a window\n"
    "  install APP_DIR                      add an application to this user's menu\n"
    "  uninstall APP_DIR                    remove it again\n"
    "  bundle APP_DIR --deb OUT.deb         make a Debian package of the application\n"
    "  push APP_DIR PAYLOAD.json            hand a notification to the running application\n"
    "  webdriver APP_DIR [--port N]         a WebDriver server that drives the application\n"
    "Each command answers --help with its options; `ondrel --version` prints the version.\n";

struct Command {
  std::string_view name;
  int (*entry)(int argc, char** argv);
};

// Searched in order by exact, case-sensitive name. The help and version words are tested before
// this table, so an entry with one of those names would not be reached.
constexpr Command kCommands[] = {
    {"create", odl::runCreateCommand},
    {"check", odl::runCheckCommand},
    {"run", odl::runRunCommand},
    {"install", odl::runInstallCommand},
    {"uninstall", odl::runUninstallCommand},
    {"bundle", odl::runBundleCommand},
    {"push", odl::runPushCommand},
    {"webdriver", odl::runWebDriverCommand},
};

}  // namespace

int main(int argc, char** argv) {
  // A missing command becomes the empty string, so it takes the same path as an explicit ""
  // argument.
  const std::string_view command = argc >= 2 ? argv[1] : "";
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version" || command == "-V" || command == "version") {
    std::printf("ondrel %s\n", odl::ondrelVersionString().c_str());
    return 0;
  }
  for (const auto& entry : kCommands) {
    // The shift by one makes the command's own name its argv[0]: for `ondrel run app`, the entry
    // gets argc 2 with "run" and "app". Its result becomes the exit status.
    if (entry.name == command) return entry.entry(argc - 1, argv + 1);
  }
  // Usage asked for goes to stdout with status 0; here it reports a mistake, hence stderr and
  // status 2.
  if (command.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::fprintf(stderr, "ondrel: unknown command \"%.*s\"\nRun `ondrel --help` for the commands.\n",
               static_cast<int>(command.size()), command.data());
  return 2;
}
