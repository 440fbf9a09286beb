// The plugin base (notifications, links, resources), the class registry, timers and the
// console logger.

#include <gtest/gtest.h>

#include "BridgeFixture.h"
#include "base/Json.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLLogger.h"
#include "bridge/ODLTimer.h"

namespace odl::test {
namespace {

using Lines = std::vector<std::string>;

// Counts every hook; the counts live outside the plugin so they survive it.
struct HookCounts {
  int reset = 0, terminate = 0, memory = 0;
  Lines openedURLs;
  Lines sources;
};

class HookPlugin : public ODLPlugin {
 public:
  explicit HookPlugin(std::shared_ptr<HookCounts> counts) : counts_(std::move(counts)) {}
  void onReset() override { ++counts_->reset; }
  void onAppTerminate() override { ++counts_->terminate; }
  void onMemoryWarning() override { ++counts_->memory; }
  void handleOpenURL(const Notification& n) override {
    // For this notification the payload is the URL string itself.
    counts_->openedURLs.push_back(n.payload.asString());
  }
  void handleOpenURLWithApplicationSourceAndAnnotation(const Notification& n) override {
    // Here the payload is a dictionary, and the lookup is dereferenced unchecked, so a test must
    // include "sourceApplication".
    counts_->sources.push_back(n.payload.get("sourceApplication")->asString());
  }

 private:
  std::shared_ptr<HookCounts> counts_;
};

class PluginTest : public BridgeTest {
 protected:
  // Links only the engine, with no host, delegate or service name, and that is enough to receive
  // notifications. Nothing else owns the plugin, so a test must keep the returned pointer for as
  // long as the hooks should fire.
  std::shared_ptr<HookPlugin> hookPlugin() {
    auto plugin = std::make_shared<HookPlugin>(counts);
    plugin->initWithWebViewEngine(engine);
    return plugin;
  }
  std::shared_ptr<HookCounts> counts = std::make_shared<HookCounts>();
};

TEST_F(PluginTest, NotificationsCallTheHooks) {
  const auto plugin = hookPlugin();
  auto& center = platform().notificationCenter();
  center.post(UIApplicationWillTerminateNotification);
  center.post(UIApplicationDidReceiveMemoryWarningNotification);
  center.post(ODLPluginHandleOpenURLNotification, nullptr, Value("myapp://x"));
  center.post(ODLPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr,
              Value(Dictionary{{"url", Value("myapp://y")}, {"sourceApplication", Value("src")}}));
  EXPECT_EQ(counts->terminate, 1);
  EXPECT_EQ(counts->memory, 1);
  // The second URL is absent here: the notification with a source calls only its own hook, not
  // both.
  EXPECT_EQ(counts->openedURLs, Lines{"myapp://x"});
  EXPECT_EQ(counts->sources, Lines{"src"});
}

TEST_F(PluginTest, ResetOnlyForTheOwnEnginesWebView) {
  const auto plugin = hookPlugin();
  auto& center = platform().notificationCenter();
  const auto otherWebView = platform().createWebView(Rect{0, 0, 10, 10}, WebViewConfiguration{});
  // The sender is what decides. Another web view or no sender at all must not reset this plugin,
  // or one page's reload could wipe the state of plugins that serve another.
  center.post(ODLPluginResetNotification, otherWebView.get());
  center.post(ODLPluginResetNotification, nullptr);
  EXPECT_EQ(counts->reset, 0);
  center.post(ODLPluginResetNotification, engine->engineWebView().get());
  EXPECT_EQ(counts->reset, 1);
}

TEST_F(PluginTest, DestroyedPluginIsNoLongerSubscribed) {
  // The temporary pointer is the only owner, so the plugin is destroyed on this line. The counts
  // live on in the fixture and would show a hook that still fired.
  hookPlugin().reset();
  platform().notificationCenter().post(UIApplicationWillTerminateNotification);
  platform().notificationCenter().post(ODLPluginResetNotification, engine->engineWebView().get());
  EXPECT_EQ(counts->terminate, 0);
  EXPECT_EQ(counts->reset, 0);
}

TEST_F(PluginTest, LinksAreWeakAndDisposeClearsThem) {
  EXPECT_EQ(echo->webView(), engine->engineWebView());
  EXPECT_EQ(echo->viewController(), host);
  EXPECT_EQ(echo->commandDelegate(), delegate);
  echo->dispose();
  EXPECT_EQ(echo->viewController(), nullptr);
  EXPECT_EQ(echo->commandDelegate(), nullptr);

  const auto plugin = hookPlugin();
  // The host and the fixture each own the engine, so both must let go before the plugin's weak
  // link becomes empty.
  host->engine.reset();
  engine.reset();
  EXPECT_EQ(plugin->webView(), nullptr);
  // The plugin's web view is now null and so is the sender. A bare comparison of the two pointers
  // would match, so the plugin has to rule out the null case to avoid a reset.
  platform().notificationCenter().post(ODLPluginResetNotification, nullptr);
  EXPECT_EQ(counts->reset, 0);
}

TEST_F(PluginTest, LocalizedStringsComeFromTheClassBundle) {
  // The bundle folder is the class name plus ".bundle". A missing key and a missing bundle both
  // give back the key, so callers always have a text to show.
  writeAppFile("EchoPlugin.bundle/Base.lproj/Localizable.strings", "\"greeting\" = \"Hallo\";\n");
  EXPECT_EQ(echo->pluginLocalizedString("greeting"), "Hallo");
  EXPECT_EQ(echo->pluginLocalizedString("missing"), "missing");
  const auto plugin = hookPlugin();
  plugin->setClassName("NoBundle");
  EXPECT_EQ(plugin->pluginLocalizedString("greeting"), "greeting");
}

TEST_F(PluginTest, ImagesComeFromTheClassBundleAndNeverFromOutsideIt) {
  writeAppFile("EchoPlugin.bundle/close@2x.png", "png");
  writeAppFile("EchoPlugin.bundle/back.png", "png");
  writeAppFile("EchoPlugin.bundle/exact.gif", "gif");
  writeAppFile("secret.png", "outside the class bundle");
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"close", "EchoPlugin.bundle/close@2x.png"},
      {"back", "EchoPlugin.bundle/back.png"},
      {"exact.gif", "EchoPlugin.bundle/exact.gif"},
      {"missing", std::nullopt},
      {"../secret", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    const auto found = echo->pluginImageResource(name);
    if (expected) {
      EXPECT_EQ(found, (app() / *expected).lexically_normal().string()) << name;
    } else {
      EXPECT_FALSE(found) << name << ": " << found.value_or("");
    }
  }
}

TEST_F(PluginTest, ClassRegistryCreatesRegisteredClassesByName) {
  auto& registry = ODLClassRegistry::shared();
  EXPECT_TRUE(registry.contains("ODLLogger"));
  const auto logger = registry.create("ODLLogger");
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(logger->className(), "ODLLogger");
  EXPECT_TRUE(logger->hasAction("logLevel"));
  EXPECT_EQ(registry.create("NoSuchClass"), nullptr);

  registry.add("TestEcho", [] { return std::make_shared<EchoPlugin>(); });
  // The class name is the name it was registered under, "TestEcho", and not that of the C++ type,
  // so one type can serve under several names.
  EXPECT_EQ(registry.create("TestEcho")->className(), "TestEcho");
  // The registry is shared by the whole process, so the entry must not be left behind for other
  // tests.
  registry.remove("TestEcho");
  EXPECT_FALSE(registry.contains("TestEcho"));
}

TEST_F(PluginTest, ConsoleLinesByLevel) {
  const auto logger = ODLClassRegistry::shared().create("ODLLogger");
  host->addService("Console", logger);
  struct Case {
    const char* arguments;
    const char* line;
  };
  // The level becomes a prefix except for exactly "LOG"; the lower-case "log" counts as any other
  // level. A message that is not a string is printed as compact JSON, and a missing one as (null).
  const Case cases[] = {
      {R"(["LOG","hi"])", "hi"},      {R"(["WARN","hi"])", "WARN: hi"},
      {R"(["log","hi"])", "log: hi"}, {R"(["ERROR",{"a":1}])", R"(ERROR: {"a":1})"},
      {R"(["LOG"])", "(null)"},
  };
  for (const auto& c : cases) {
    logs.clear();
    // The id "INVALID" asks for no answer, which is why no script is expected at the end.
    EXPECT_TRUE(queue->executeCommandArray(
        *parseJson(std::string(R"(["INVALID","Console","logLevel",)") + c.arguments + "]")));
    EXPECT_EQ(logs.lines(), Lines{c.line}) << c.arguments;
  }
  loop().runUntilIdle();
  EXPECT_TRUE(scripts().empty());  // no answer
}

class TimerTest : public SimTest {
 protected:
  // Timers are kept in one shared store, so they are cleared before and after each test to keep a
  // name left running from reaching the next one.
  TimerTest() { ODLTimer::clearAll(); }
  ~TimerTest() override { ODLTimer::clearAll(); }
  LogCapture logs;
};

TEST_F(TimerTest, StartAndStopMatchNamesInAnyCaseAndLogTheTime) {
  ODLTimer::start("A");
  // 5250 microseconds are 5.25 milliseconds, printed with six decimals. The line uses the name
  // given at the start, "A", although the timer was stopped as "a".
  loop().advanceClock(std::chrono::microseconds(5250));
  ODLTimer::stop("a");
  EXPECT_EQ(logs.lines(), Lines{"[ODLTimer][A] 5.250000ms"});
  EXPECT_FALSE(ODLTimer::shared().item("A"));
}

TEST_F(TimerTest, SecondStartKeepsTheFirstAndUnknownStopIsLogged) {
  ODLTimer::start("Boot");
  const double started = ODLTimer::shared().item("boot")->started;
  // Time has to move before the second start; otherwise an overwritten start time would equal the
  // first and go unnoticed.
  loop().advanceClock(std::chrono::microseconds(1000));
  ODLTimer::start("BOOT");
  EXPECT_EQ(ODLTimer::shared().item("Boot")->started, started);
  ODLTimer::stop("never");
  // These messages quote the name as it was passed in the failing call, so 'BOOT' appears and not
  // 'Boot'.
  EXPECT_EQ(logs.lines(),
            (Lines{"Timer called 'BOOT' already exists.", "Timer called 'never' does not exist."}));
  ODLTimer::clearAll();
  EXPECT_FALSE(ODLTimer::shared().item("boot"));
}

}  // namespace
}  // namespace odl::test
