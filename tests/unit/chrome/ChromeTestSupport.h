#pragma once
// Drives the status bar, keyboard and toast plugins on the simulated platform: a real
// host over the simulated web view, the simulated screen chrome (as a phone profile or
// a plain desktop), and a command delegate that records answers and evaluated statements.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "bridge/ODLInvokedUrlCommand.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLPluginResult.h"
#include "host/ODLViewController.h"
#include "platform/DeviceProfile.h"
#include "platform/sim/SimScreenChrome.h"
#include "support/RecordingDelegate.h"
#include "support/TestSupport.h"

namespace odl::test {

class ChromeTest : public SimTest {
 protected:
  ~ChromeTest() override;

  // Installs the screen chrome (`device` empty: a plain desktop), writes config.xml with
  // the three plugins and `preferences`, and starts a host.
  void start(const std::string& device, const std::string& preferences = "");
  // The plugin behind `service`, linked to the recording delegate.
  template <class P>
  std::shared_ptr<P> plugin(const std::string& service) {
    auto instance = std::dynamic_pointer_cast<P>(host->getCommandInstance(service));
    EXPECT_TRUE(instance) << service;
    if (instance) instance->setCommandDelegate(delegate);
    return instance;
  }
  // Re-runs pluginInitialize after the delegate is in place (start-up preferences).
  void run(ODLPlugin& plugin, const std::string& action, Array arguments = {},
           const std::string& callbackId = "Call1");
  View& webView() const { return *host->webView(); }

  SimScreenChrome chrome;
  std::shared_ptr<ODLViewController> host;
  std::shared_ptr<RecordingDelegate> delegate;  // records answers and statements
  LogCapture logs;
};

}  // namespace odl::test
