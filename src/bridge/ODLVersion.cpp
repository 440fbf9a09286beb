/*
 * Joins the header's three version numbers with dots.
 */
#include "bridge/ODLVersion.h"

#include "base/Log.h"

namespace odl {

std::string ondrelVersionString() {
  return strprintf("%d.%d.%d", ODLVersionMajor, ODLVersionMinor, ODLVersionPatch);
}

}  // namespace odl
