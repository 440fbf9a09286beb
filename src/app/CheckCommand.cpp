#include "app/Commands.h"

namespace odl {
int runCheckCommand(int, char**) { return 2; }
}  // namespace odl
