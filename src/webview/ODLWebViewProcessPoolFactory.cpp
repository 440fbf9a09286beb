#include "webview/ODLWebViewProcessPoolFactory.h"

#include "platform/Platform.h"

namespace odl {

ODLWebViewProcessPoolFactory::ODLWebViewProcessPoolFactory()
    : sharedPool_(platform().createProcessPool()) {}

ODLWebViewProcessPoolFactory& ODLWebViewProcessPoolFactory::sharedFactory() {
  // A function-local static is initialised exactly once, even with concurrent callers.
  static ODLWebViewProcessPoolFactory factory;
  return factory;
}

}  // namespace odl
