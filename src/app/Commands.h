#pragma once
// The user commands of the `ondrel` executable. Each takes the arguments after the command
// name (argv[0] is the command name) and returns the process exit status.

namespace odl {

// Whether the arguments after the command name ask for its help text (--help or -h).
bool asksForHelp(int argc, char** argv);

int runCheckCommand(int argc, char** argv);
int runRunCommand(int argc, char** argv);
int runCreateCommand(int argc, char** argv);
int runInstallCommand(int argc, char** argv);
int runUninstallCommand(int argc, char** argv);
int runBundleCommand(int argc, char** argv);

}  // namespace odl
