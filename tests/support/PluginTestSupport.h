#pragma once
// Drives one plugin on the simulated platform: the shared recording delegate (background
// work goes to the simulated loop's pool), the plugin created by class name, and helpers to
// run an action and read its answers.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPlugin.h"
#include "platform/Platform.h"
#include "support/RecordingDelegate.h"
#include "support/TestSupport.h"

namespace odl::test {

// The plugin tests' name for the shared recording delegate.
using AnswerRecorder = RecordingDelegate;

// A SimTest with one plugin of class P, created by name and initialised.
template <class P>
class PluginTest : public SimTest {
 protected:
  explicit PluginTest(const char* className) : className_(className) {}
  ~PluginTest() override {
    if (plugin) plugin->dispose();
    loop().dropPendingWork();
  }

  void createPlugin() {
    plugin = std::dynamic_pointer_cast<P>(ODLClassRegistry::shared().create(className_));
    ASSERT_TRUE(plugin) << className_ << " is not registered";
    plugin->setCommandDelegate(recorder);
    plugin->initWithWebViewEngine({});
    plugin->pluginInitialize();
  }

  // Runs the action and everything it schedules; returns the answers it gave.
  std::vector<AnswerRecorder::Answer> run(const std::string& action, Array arguments = {},
                                          const std::string& callbackId = "Plugin1") {
    const ODLInvokedUrlCommand command(std::move(arguments), callbackId, className_, action);
    EXPECT_TRUE(plugin->invokeAction(action, command)) << action;
    loop().runUntilIdle();
    return recorder->takeAnswers();
  }
  // The single answer of an action (fails the test when there is not exactly one).
  ODLPluginResult runOne(const std::string& action, Array arguments = {}) {
    auto answers = run(action, std::move(arguments));
    EXPECT_EQ(answers.size(), 1u) << action;
    if (answers.empty() || !answers.front().result) return ODLPluginResult();
    return *answers.front().result;
  }

  std::shared_ptr<AnswerRecorder> recorder = std::make_shared<AnswerRecorder>();
  std::shared_ptr<P> plugin;

 private:
  const char* className_;
};

}  // namespace odl::test
