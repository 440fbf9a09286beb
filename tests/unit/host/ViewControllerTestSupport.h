#pragma once
// Doubles for the host tests: the shared fake engine over the simulated web view (registered
// as "TestEngine", as "RefusingEngine" that refuses every request, and as the default engine
// name when the build has no engine of its own), plain plugins that count their creation,
// and a fixture that builds a host.

#include <memory>
#include <string>

#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPlugin.h"
#include "host/ODLViewController.h"
#include "platform/Platform.h"
#include "support/FakeEngine.h"
#include "support/TestSupport.h"

namespace odl::test {

// A plugin that counts instances and remembers its initialisation.
class CountingPlugin : public ODLPlugin {
 public:
  CountingPlugin() { ++created; }
  void pluginInitialize() override { initialized = true; }
  bool initialized = false;
  static inline int created = 0;
};

// Makes sure the default engine name resolves in this test program: the real engine is
// used when the build carries it, the test engine otherwise.
void ensureDefaultEngine();

class HostTest : public SimTest {
 protected:
  HostTest();
  ~HostTest() override;

  // config.xml with the given inner elements (preferences, features, content).
  void writeConfigWith(const std::string& inner) const;
  // Creates a host of class T and runs its start sequence.
  template <class T = ODLViewController>
  std::shared_ptr<T> startHost() {
    auto made = ODLViewController::create<T>();
    host = made;
    host->loadViewIfNeeded();
    return made;
  }
  std::shared_ptr<FakeEngine> engine() const {
    return std::dynamic_pointer_cast<FakeEngine>(host->webViewEngine());
  }
  SimWebView& web() const { return engine()->simWebView(); }
  // The file URL of a file of the application folder.
  std::string fileURL(const std::string& relative) const;

  std::shared_ptr<ODLViewController> host;
};

}  // namespace odl::test
