#pragma once
// The user commands of the `ondrel` executable. Each takes the arguments after the command
// name (argv[0] is the command name) and returns the process exit status.

#include <optional>
#include <string>

namespace odl {

class Bundle;

// Whether the arguments after the command name ask for its help text (--help or -h).
bool asksForHelp(int argc, char** argv);
// Writes "ondrel COMMAND: MESSAGE" and a line that points to `ondrel COMMAND --help` to
// stderr; returns the exit status of a usage error, 2.
int usageError(const std::string& command, const std::string& message);

int runCheckCommand(int argc, char** argv);
int runRunCommand(int argc, char** argv);
int runCreateCommand(int argc, char** argv);
int runInstallCommand(int argc, char** argv);
int runUninstallCommand(int argc, char** argv);
int runBundleCommand(int argc, char** argv);
int runPushCommand(int argc, char** argv);
int runWebDriverCommand(int argc, char** argv);

// The application id `ondrel run` registers for the application with this data folder
// (--data-dir; nothing: ONDREL_DATA_DIR or the default), which other commands use to reach
// the running instance.
std::string runApplicationId(const Bundle& bundle, const std::optional<std::string>& dataDir);

}  // namespace odl
