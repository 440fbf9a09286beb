#include "app/Commands.h"

namespace odl {
int runRunCommand(int, char**) { return 2; }
}  // namespace odl
