// Process entry: `ondrel check APP_DIR` and `ondrel run APP_DIR [options]`.
#include <cstdio>
#include <string>

#include "app/Commands.h"

// Hands over to the subcommand named first and exits with its result, or with 2 after the usage
// text.
int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  // Shifted by one, so the command name becomes argv[0] and APP_DIR argv[1].
  if (command == "check") return odl::runCheckCommand(argc - 1, argv + 1);
  if (command == "run") return odl::runRunCommand(argc - 1, argv + 1);
  std::fprintf(stderr,
               "usage: ondrel check APP_DIR\n"
               "       ondrel run APP_DIR [--data-dir DIR] [--screenshot FILE]\n"
               "                          [--quit-after SECONDS] [--open-url URL] [--answers FILE]\n");
  return 2;
}
