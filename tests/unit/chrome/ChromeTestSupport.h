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
#include "bridge/ODLCommandDelegate.h"
#include "bridge/ODLInvokedUrlCommand.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLPluginResult.h"
#include "host/ODLViewController.h"
#include "platform/DeviceProfile.h"
#include "platform/sim/SimScreenChrome.h"
#include "support/TestSupport.h"

namespace odl::test {

// Records answers and statements; settings come from the host.
class ChromeDelegate : public ODLCommandDelegate {
 public:
  struct Answer {
    std::optional<std::string> callbackId;
    ODLPluginResult result;
  };
  explicit ChromeDelegate(std::weak_ptr<ODLHost> host) : host_(std::move(host)) {}

  std::optional<std::string> pathForResource(const std::string&) override { return std::nullopt; }
  std::shared_ptr<ODLPlugin> getCommandInstance(const std::string&) override { return nullptr; }
  void sendPluginResult(const std::optional<ODLPluginResult>& result,
                        const std::optional<std::string>& callbackId) override {
    if (result) answers.push_back({callbackId, *result});
  }
  void evalJs(const std::string& js) override { statements.push_back(js); }
  void evalJs(const std::string& js, bool) override { statements.push_back(js); }
  void runInBackground(std::function<void()> block) override { block(); }
  Dictionary& settings() override {
    const auto host = host_.lock();
    return host ? host->settings() : detachedSettings_;
  }
  URLTransformer urlTransformer() const override { return {}; }
  void setUrlTransformer(URLTransformer) override {}

  std::vector<Answer> takeAnswers() { return std::exchange(answers, {}); }
  std::vector<std::string> takeStatements() { return std::exchange(statements, {}); }

  std::vector<Answer> answers;
  std::vector<std::string> statements;

 private:
  std::weak_ptr<ODLHost> host_;
  Dictionary detachedSettings_;
};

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
  std::shared_ptr<ChromeDelegate> delegate;
  LogCapture logs;
};

}  // namespace odl::test
