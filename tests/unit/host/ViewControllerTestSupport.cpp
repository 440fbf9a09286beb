#include "ViewControllerTestSupport.h"

#include "platform/URL.h"

namespace odl::test {

namespace {
std::shared_ptr<ODLPlugin> makeRefusingEngine() {
  auto engine = std::make_shared<FakeEngine>();
  engine->acceptsRequests = false;
  return engine;
}
// A plugin that is not an engine, for the engine checks.
class NotAnEngine : public ODLPlugin {};

// The fake engine under the names the tests' config.xml files use.
[[maybe_unused]] const bool engineNamesRegistered = [] {
  auto& registry = ODLClassRegistry::shared();
  registry.add("TestEngine", [] { return std::make_shared<FakeEngine>(); });
  registry.add("RefusingEngine", makeRefusingEngine);
  return true;
}();
}  // namespace

ODL_REGISTER_CLASS(NotAnEngine)
ODL_REGISTER_CLASS(CountingPlugin)

void ensureDefaultEngine() {
  auto& registry = ODLClassRegistry::shared();
  if (!registry.contains("ODLWebViewEngine")) {
    registry.add("ODLWebViewEngine", [] { return std::make_shared<FakeEngine>(); });
  }
}

HostTest::HostTest() {
  ensureDefaultEngine();
  CountingPlugin::created = 0;
  // The tests drive TestEngine unless they name another engine.
  writeConfigWith("");
}

HostTest::~HostTest() {
  if (host) host->dispose();
  host.reset();
}

void HostTest::writeConfigWith(const std::string& inner) const {
  writeConfig(
      "<?xml version='1.0' encoding='utf-8'?>\n"
      "<widget id=\"com.example.test\" version=\"1.0.0\">\n"
      "<preference name=\"OndrelWebViewEngine\" value=\"TestEngine\" />\n" +
      inner + "\n</widget>\n");
}

std::string HostTest::fileURL(const std::string& relative) const {
  return URL::fileURLWithPath((app() / relative).lexically_normal().string()).absoluteString();
}

}  // namespace odl::test
