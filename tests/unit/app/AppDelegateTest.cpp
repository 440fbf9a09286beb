// The application delegate: start line, window and host creation, opened URLs.

#include <gtest/gtest.h>

#include "ViewControllerTestSupport.h"
#include "app/AppDelegate.h"
#include "app/MainViewController.h"
#include "base/Log.h"
#include "bridge/ODLPlugin.h"
#include "host/ODLConfigParser.h"

namespace odl::test {
namespace {

// Launches application delegates on the simulated platform and checks what a launch leaves behind:
// the start line in the log, the window, the host controller and its plugins. Opened URLs are
// followed from the delegate through the notification center, either to observers that store the
// payloads or to a plugin's hooks. In the launch tests the delegate lives in an inner block, so it
// is gone before the loop is run or the platform is looked at again.
class AppDelegateTest : public HostTest {
 protected:
  // Records the payloads of the two open-URL notifications.
  void observeOpenURLs() {
    auto& center = platform().notificationCenter();
    subscriptions_.push_back(
        center.addObserver(ODLPluginHandleOpenURLNotification,
                           [this](const Notification& n) { urls.push_back(n.payload); }));
    subscriptions_.push_back(
        center.addObserver(ODLPluginHandleOpenURLWithAppSourceAndAnnotationNotification,
                           [this](const Notification& n) { details.push_back(n.payload); }));
  }
  std::vector<Value> urls, details;

 private:
  std::vector<Subscription> subscriptions_;
};

TEST_F(AppDelegateTest, LaunchLogsOneStartLineAndPresentsMainViewController) {
  // Created before the delegate, so a start line written at any point of the launch is caught. The
  // count of 1 after both launch calls shows that the second does not repeat it.
  LogCapture log;
  {
    AppDelegate delegate;
    EXPECT_TRUE(delegate.willFinishLaunching({}));
    EXPECT_TRUE(delegate.didFinishLaunching({}));
    EXPECT_EQ(log.count("Vantor Ondrel iOS platform version 7.1.1 is starting."), 1u);
    EXPECT_EQ(ondrelVersionString(), "7.1.1");

    const auto host = delegate.viewController();
    ASSERT_TRUE(std::dynamic_pointer_cast<MainViewController>(host));
    EXPECT_EQ(sim().rootView(), host->view());
    EXPECT_EQ(delegate.window(), host->view());
    EXPECT_EQ(host->view()->frame(), sim().simApplication().screenBounds());
    EXPECT_EQ(host->launchView()->alpha(), 1);  // the application's host shows it at once
    EXPECT_TRUE(host->webViewEngine());
  }
  // Run after the delegate is gone, so work still queued from the launch has to cope without it.
  loop().runUntilIdle();
}

TEST_F(AppDelegateTest, PluginsReachTheDelegateAndTheHostsConfigurationPass) {
  writeConfigWith(
      "<preference name=\"A\" value=\"1\" /><feature name=\"Console\">"
      "<param name=\"ios-package\" value=\"ODLLogger\" /></feature>");
  {
    AppDelegate delegate;
    delegate.didFinishLaunching({});
    const auto host = delegate.viewController();
    ASSERT_TRUE(host);
    const auto plugin = host->getCommandInstance("Console");
    // The plugin is looked up by "Console", as config.xml spells it, while the parser's dictionary
    // holds the service in lower case.
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->appDelegate(), &delegate);
    const auto parser = std::dynamic_pointer_cast<const ODLConfigParser>(host->configParser());
    ASSERT_TRUE(parser);
    // Only the sizes are compared: the host's settings and the parser's must have the same number
    // of entries.
    EXPECT_EQ(parser->settings().size(), host->settings().size());
    EXPECT_TRUE(parser->pluginsDict().contains("console"));
  }
  EXPECT_EQ(platform().application().delegate(), nullptr);  // gone with the delegate
  loop().runUntilIdle();
}

TEST_F(AppDelegateTest, BaseDelegateUsesPlainHostUnlessOneWasSet) {
  {
    ODLAppDelegate delegate;
    delegate.didFinishLaunching({});
    const auto host = delegate.viewController();
    ASSERT_TRUE(host);
    EXPECT_FALSE(std::dynamic_pointer_cast<MainViewController>(host));
    // The plain host leaves its launch view invisible, whereas MainViewController in the launch
    // test has it at alpha 1 straight away.
    EXPECT_EQ(host->launchView()->alpha(), 0);
  }
  {
    ODLAppDelegate delegate;
    const auto own = ODLViewController::create<MainViewController>();
    // Set before the launch, so the delegate keeps this controller and does not make its own. The
    // launch still loads its view.
    delegate.setViewController(own);
    delegate.didFinishLaunching({});
    EXPECT_EQ(delegate.viewController(), own);
    EXPECT_TRUE(own->isViewLoaded());
  }
}

TEST_F(AppDelegateTest, OpenURLPostsBothNotificationsWithPresentOptionsOnly) {
  observeOpenURLs();
  ODLAppDelegate delegate;
  EXPECT_TRUE(delegate.openURL("myapp://item/1", {}));
  // The three options test three things: the source application and the annotation are passed on
  // under short names, and the open-in-place key is left out.
  EXPECT_TRUE(delegate.openURL(
      "myapp://item/2",
      Dictionary{{UIApplicationOpenURLOptionsSourceApplicationKey, "com.example.mail"},
                 {UIApplicationOpenURLOptionsAnnotationKey, Dictionary{{"k", 1}}},
                 {"UIApplicationOpenURLOptionsOpenInPlaceKey", true}}));
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[0], Value("myapp://item/1"));
  ASSERT_EQ(details.size(), 2u);
  // Without options the payload holds the URL alone; keys for absent options are missing, not
  // null.
  EXPECT_EQ(details[0], Value(Dictionary{{"url", "myapp://item/1"}}));
  EXPECT_EQ(details[1], Value(Dictionary{{"url", "myapp://item/2"},
                                         {"sourceApplication", "com.example.mail"},
                                         {"annotation", Dictionary{{"k", 1}}}}));
}

TEST_F(AppDelegateTest, OpenURLWithoutURLReturnsFalseAndNoPluginHookRuns) {
  class OpenURLPlugin : public ODLPlugin {
   public:
    void handleOpenURL(const Notification&) override { ++calls; }
    void handleOpenURLWithApplicationSourceAndAnnotation(const Notification&) override { ++calls; }
    int calls = 0;
  };
  AppDelegate delegate;
  delegate.didFinishLaunching({});
  const auto plugin = std::make_shared<OpenURLPlugin>();
  // The plugin is given the host's engine before it is registered, and the launch comes before
  // both because it creates that host.
  plugin->initWithWebViewEngine(delegate.viewController()->webViewEngine());
  delegate.viewController()->registerPluginWithPluginName(plugin, "OpenURL");

  EXPECT_FALSE(delegate.openURL(std::nullopt, {}));
  // Without a URL neither hook ran, so the 2 counted below comes from the second call alone: one
  // for each hook. The loop is not run in between, which shows that the notifications are
  // delivered synchronously.
  EXPECT_EQ(plugin->calls, 0);
  EXPECT_TRUE(delegate.openURL("myapp://x", {}));
  EXPECT_EQ(plugin->calls, 2);  // both hooks ran before openURL returned
}

}  // namespace
}  // namespace odl::test
