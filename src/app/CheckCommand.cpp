#include <iostream>
#include <string>

#include "app/ApplicationCheck.h"
#include "app/Commands.h"

namespace odl {

int runCheckCommand(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]).empty()) {
    std::cerr << "usage: ondrel check APP_DIR\n";
    return 2;
  }
  return checkApplication(argv[1], std::cout, std::cerr);
}

}  // namespace odl
