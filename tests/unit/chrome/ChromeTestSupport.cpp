/*
 * Builds and takes down the surroundings of a plugin test. start() installs the chrome and writes
 * the configuration before it creates the host that depends on them, then runs the loop until
 * start-up work is done.
 */
#include "ChromeTestSupport.h"

namespace odl::test {

ChromeTest::~ChromeTest() {
  // The fixture lets go of the host while the simulated platform it runs on still exists.
  host.reset();
  sim().tearDown();
}

void ChromeTest::start(const std::string& device, const std::string& preferences) {
  chrome = installSimScreenChrome(sim(), device.empty() ? std::nullopt : findDeviceProfile(device));
  writeConfig(R"(<?xml version="1.0" encoding="utf-8"?>
<widget id="org.ondrel.test.chrome" version="1.0.0">
  <content src="index.html" />
  <feature name="StatusBar"><param name="ios-package" value="ODLStatusBar" /></feature>
  <feature name="Keyboard"><param name="ios-package" value="QuenbyKeyboard" /></feature>
  <feature name="Toast"><param name="ios-package" value="Toast" /></feature>
)" + preferences +
              "</widget>\n");
  host = ODLViewController::create<ODLViewController>();
  delegate = std::make_shared<RecordingDelegate>();
  delegate->readSettingsFrom(host);
  delegate->runBackgroundWorkAtOnce();
  host->loadViewIfNeeded();
  loop().runUntilIdle();
}

void ChromeTest::run(ODLPlugin& plugin, const std::string& action, Array arguments,
                     const std::string& callbackId) {
  const ODLInvokedUrlCommand command(std::move(arguments), callbackId, plugin.className(), action);
  // A name the plugin does not know fails the test here.
  EXPECT_TRUE(plugin.invokeAction(action, command)) << action;
}

}  // namespace odl::test
