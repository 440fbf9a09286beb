/*
 * Joins a real command queue and delegate to a fake host and engine, so that a test can feed in
 * commands and read back the scripts the web view was asked to evaluate. The BridgeTest
 * constructor builds the parts in order of need and registers an EchoPlugin as the service "Echo".
 * A command goes from the queue to an EchoPlugin action, whose answer goes through the delegate to
 * the engine's simulated web view. Time and background work belong to a simulated run loop, so
 * deferred answers appear only once a test turns it.
 */
#pragma once
// Test doubles for the bridge: a plugin with actions that answer in the ways plugins do, and
// a fixture wiring the shared fake host and fake engine (over a simulated web view) to a real
// queue and delegate.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Log.h"
#include "bridge/ODLCommandDelegateImpl.h"
#include "bridge/ODLCommandQueue.h"
#include "bridge/ODLHost.h"
#include "bridge/ODLPlugin.h"
#include "support/FakeEngine.h"
#include "support/FakeHost.h"
#include "support/TestSupport.h"

namespace odl::test {

// A plugin whose actions answer the way real plugins do.
class EchoPlugin : public ODLPlugin {
 public:
  EchoPlugin() {
    registerAction("echo", &EchoPlugin::echo);
    registerAction("noResult", &EchoPlugin::noResult);
    registerAction("slow", &EchoPlugin::slow);
    registerAction("inBackground", &EchoPlugin::inBackground);
    registerAction("record", &EchoPlugin::record);
    registerAction("reenter", &EchoPlugin::reenter);
    registerAction("fail", &EchoPlugin::fail);
  }

  // Answers OK with argument 0 at once.
  void echo(const ODLInvokedUrlCommand& command) {
    calls.push_back("echo");
    sendResult(ODLPluginResult(ODLCommandStatus_OK, command.argumentAtIndex(0)),
               command.callbackId());
  }
  // Passes no result object at all, which is delivered as status 0 with the text (null). It leaves
  // no entry in calls.
  void noResult(const ODLInvokedUrlCommand& command) {
    commandDelegate()->sendPluginResult(std::nullopt, command.callbackId());
  }
  // Takes argument 0 milliseconds of (virtual) time; records argument 1.
  void slow(const ODLInvokedUrlCommand& command) {
    const auto millis = command.argumentAtIndex(0).asDouble();
    calls.push_back(command.argumentAtIndex(1).asString());
    // The downcast holds only while the platform's run loop is the simulated one. An argument of
    // 1.5 becomes 1500 microseconds; a fraction of a microsecond is cut off.
    static_cast<SimRunLoop&>(platform().runLoop())
        .advanceClock(std::chrono::microseconds(static_cast<long long>(millis * 1000)));
  }
  // Answers from a background thread.
  void inBackground(const ODLInvokedUrlCommand& command) {
    const auto delegate = commandDelegate();
    // The delegate and the id are captured by value because the task may run after the action has
    // returned and the command is gone.
    delegate->runInBackground([delegate, callbackId = command.callbackId()] {
      delegate->sendPluginResult(
          ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_OK, "late"),
          callbackId);
    });
  }
  void record(const ODLInvokedUrlCommand& command) { recorded.push_back(command); }
  // Calls executePending from inside a batch run.
  void reenter(const ODLInvokedUrlCommand&) {
    calls.push_back("reenter");
    const auto queue = viewController()->commandQueue();
    // Read before the nested call, so it shows the queue's state during the outer run.
    executingInside = queue->currentlyExecuting();
    queue->executePending();
  }
  void fail(const ODLInvokedUrlCommand&) { throw std::runtime_error("boom"); }

  std::vector<std::string> calls;
  std::vector<ODLInvokedUrlCommand> recorded;
  bool executingInside = false;
};

class BridgeTest : public SimTest {
 protected:
  BridgeTest() {
    host = std::make_shared<FakeHost>();
    queue = std::make_shared<ODLCommandQueue>(host);
    delegate = std::make_shared<ODLCommandDelegateImpl>(host, queue);
    engine = std::make_shared<FakeEngine>();
    engine->initWithFrame(Rect{0, 0, 320, 480});
    host->engine = engine;
    host->delegate = delegate;
    host->queue = queue;
    engine->initWithWebViewEngine(engine);
    echo = addPlugin<EchoPlugin>("Echo");
  }

  template <class P>
  std::shared_ptr<P> addPlugin(const std::string& service) {
    auto plugin = std::make_shared<P>();
    plugin->setClassName(service + "Plugin");
    // The engine, host and delegate links are set before pluginInitialize, so a plugin can already
    // use them there. "Echo" gives the class name "EchoPlugin", which also names its resource
    // bundle.
    plugin->initWithWebViewEngine(engine);
    plugin->setViewController(host);
    plugin->setCommandDelegate(delegate);
    host->addService(service, plugin);
    plugin->pluginInitialize();
    return plugin;
  }

  const std::vector<std::string>& scripts() { return engine->simWebView().evaluatedScripts(); }

  // The message is pasted in unquoted, so a string answer must be passed as JSON text with its own
  // quotes.
  static std::string statement(const std::string& id, int status, const std::string& message,
                               int keep) {
    return "ondrel.require('ondrel/exec').nativeCallback('" + id + "'," + std::to_string(status) +
           "," + message + "," + std::to_string(keep) + ", 1)";
  }

  // Declared first, so it is destroyed after the bridge objects below and still captures what they
  // log while going away.
  LogCapture logs;
  std::shared_ptr<FakeHost> host;
  std::shared_ptr<ODLCommandQueue> queue;
  std::shared_ptr<ODLCommandDelegateImpl> delegate;
  std::shared_ptr<FakeEngine> engine;
  std::shared_ptr<EchoPlugin> echo;
};

}  // namespace odl::test
