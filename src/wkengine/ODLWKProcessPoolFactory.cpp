/*
 * Builds one process pool on the first sharedFactory() call and hands the same one to later
 * callers.
 */
#include "wkengine/ODLWKProcessPoolFactory.h"

#include "platform/Platform.h"

namespace odl {

ODLWKProcessPoolFactory::ODLWKProcessPoolFactory() : sharedPool_(platform().createProcessPool()) {}

ODLWKProcessPoolFactory& ODLWKProcessPoolFactory::sharedFactory() {
  static ODLWKProcessPoolFactory factory;
  return factory;
}

}  // namespace odl
