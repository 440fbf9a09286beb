// Reachability flags, connection type words, change reports and the background pause.

#include <gtest/gtest.h>

#include "base/Log.h"
#include "platform/sim/SimDevice.h"
#include "plugins/device/ODLConnection.h"
#include "support/PluginTestSupport.h"

namespace odl::test {
namespace {

using namespace reachability_flags;

// Checks how raw network flags become a connection word and when that word is sent to the page.
// Flags first turn into a status; the status, a connection-required mark and the radio technology
// then give the word, and the two tables test these steps on their own. The fixture tests run both
// steps through the plugin: the simulated network changes its flags, the run loop delivers the
// change, and the recorder holds what was sent. They therefore change flags, run the loop and read
// the words in that order.
TEST(ReachabilityFlags, GiveTheNetworkStatus) {
  struct Case {
    std::uint32_t flags;
    NetworkStatus status;
  };
  // Without Reachable the other flags do not count. With it, IsWWAN gives WWAN even when
  // ConnectionRequired is set. On WiFi a required connection is NotReachable unless it comes up on
  // demand or on traffic, and InterventionRequired cancels that exception.
  const Case cases[] = {
      {0, NotReachable},
      {ConnectionRequired | IsWWAN, NotReachable},  // not reachable wins
      {Reachable, ReachableViaWiFi},
      {Reachable | ConnectionRequired, NotReachable},
      {Reachable | ConnectionRequired | ConnectionOnDemand, ReachableViaWiFi},
      {Reachable | ConnectionRequired | ConnectionOnTraffic, ReachableViaWiFi},
      {Reachable | ConnectionRequired | ConnectionOnTraffic | InterventionRequired, NotReachable},
      {Reachable | IsWWAN, ReachableViaWWAN},
      {Reachable | ConnectionRequired | IsWWAN, ReachableViaWWAN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ODLReachability::networkStatusForFlags(c.flags), c.status) << c.flags;
  }
}

TEST(ConnectionType, WordForStatusAndRadio) {
  struct Case {
    int status;
    bool required;
    std::optional<std::string> radio;
    const char* word;
  };
  // A required connection gives "none" whatever the radio, so LTE does not help there. NR gets no
  // generation word and ends as "cellular", just like a missing radio. The status is a plain int
  // so that a number such as 7 can be passed as well.
  const Case cases[] = {
      {NotReachable, false, std::nullopt, "none"},
      {ReachableViaWiFi, true, std::nullopt, "none"},
      {ReachableViaWiFi, false, std::nullopt, "wifi"},
      {ReachableViaWWAN, true, radio_access::LTE, "none"},
      {ReachableViaWWAN, false, radio_access::GPRS, "2g"},
      {ReachableViaWWAN, false, radio_access::Edge, "2g"},
      {ReachableViaWWAN, false, radio_access::WCDMA, "3g"},
      {ReachableViaWWAN, false, radio_access::HSUPA, "3g"},
      {ReachableViaWWAN, false, radio_access::CDMAEVDORevB, "3g"},
      {ReachableViaWWAN, false, radio_access::eHRPD, "3g"},
      {ReachableViaWWAN, false, radio_access::LTE, "4g"},
      {ReachableViaWWAN, false, radio_access::NR, "cellular"},
      {ReachableViaWWAN, false, std::nullopt, "cellular"},
      {ReachableViaUnknownLink, false, std::nullopt, "unknown"},
      {7, false, std::nullopt, "unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w3cConnectionTypeForStatus(c.status, c.required, c.radio), c.word)
        << c.status << " " << c.radio.value_or("-");
  }
}

class ConnectionTest : public PluginTest<ODLConnection> {
 protected:
  ConnectionTest() : PluginTest("ODLConnection") {
    // The simulated services go in before createPlugin so that the plugin finds them, and the
    // flags are set first so that each test starts from "wifi".
    services = installSimDeviceServices(sim());
    network().changeFlags(Reachable);
    createPlugin();
  }
  void listen() {
    plugin->getConnectionInfo(
        ODLInvokedUrlCommand({}, "Plugin1", "NetworkStatus", "getConnectionInfo"));
  }
  SimNetworkReachability& network() { return *services.reachability->reachability(); }
  // The words sent so far, checking that each keeps the callback open.
  std::vector<std::string> words() {
    std::vector<std::string> sent;
    // Taking the answers also empties the recorder, so a call covers just the time since the
    // previous one. Some tests call words() merely to drop the first answer.
    for (const auto& answer : recorder->takeAnswers()) {
      EXPECT_EQ(answer.callbackId, "Plugin1");
      EXPECT_TRUE(answer.result && answer.result->keepCallback());
      // The expectation above does not end the test, so the pointer is checked again before it is
      // read.
      if (answer.result && answer.result->message()) {
        sent.push_back(answer.result->message()->asString());
      }
    }
    return sent;
  }
  SimDeviceServices services;
};

TEST_F(ConnectionTest, AnswersAtOnceAndReportsOnlyChangesOfTheWord) {
  ASSERT_EQ(services.reachability->addresses().size(), 1u);
  EXPECT_EQ(services.reachability->addresses()[0].family, 2);
  EXPECT_EQ(services.reachability->addresses()[0].length, 16);
  EXPECT_TRUE(network().isScheduled());

  listen();
  EXPECT_EQ(words(), std::vector<std::string>{"wifi"});

  network().changeFlags(Reachable | ConnectionOnTraffic);  // still "wifi"
  loop().runUntilIdle();
  EXPECT_TRUE(words().empty());

  network().changeFlags(0);
  loop().runUntilIdle();
  EXPECT_EQ(words(), std::vector<std::string>{"none"});

  // The radio is set before the flags change, so LTE is already in place when the word is worked
  // out.
  services.reachability->setRadioAccessTechnology(radio_access::LTE);
  network().changeFlags(Reachable | IsWWAN);
  loop().runUntilIdle();
  EXPECT_EQ(words(), std::vector<std::string>{"4g"});
}

TEST_F(ConnectionTest, WifiThatNeedsAConnectionFirstIsNone) {
  network().changeFlags(Reachable | ConnectionRequired);
  loop().runUntilIdle();
  recorder->takeAnswers();  // the change went to no listener
  listen();
  EXPECT_EQ(words(), std::vector<std::string>{"none"});
}

TEST_F(ConnectionTest, NetworkWithoutKnownLinkKindIsUnknown) {
  network().setLinkKindKnown(false);
  // These flags differ from the fixture's, which makes this a change, yet both sets mean WiFi by
  // the flags alone. The "unknown" thus comes from the missing link kind, which no longer matters
  // once the flags are 0.
  network().changeFlags(Reachable | ConnectionOnDemand);
  loop().runUntilIdle();
  EXPECT_EQ(plugin->connectionType(), "unknown");
  network().changeFlags(0);
  loop().runUntilIdle();
  EXPECT_EQ(plugin->connectionType(), "none");
}

TEST_F(ConnectionTest, ChangeInTheBackgroundIsReportedOnceOnReturn) {
  listen();
  words();
  sim().notificationCenter().post(UIApplicationDidEnterBackgroundNotification);
  EXPECT_FALSE(network().isScheduled());
  network().changeFlags(0);
  loop().runUntilIdle();
  EXPECT_TRUE(words().empty());

  // Returning schedules the monitor again and reports the state it finds, so the change made while
  // paused arrives as a single "none".
  sim().notificationCenter().post(UIApplicationWillEnterForegroundNotification);
  loop().runUntilIdle();
  EXPECT_TRUE(network().isScheduled());
  EXPECT_EQ(words(), std::vector<std::string>{"none"});
}

TEST_F(ConnectionTest, OnlyMonitorsChangeTheType) {
  listen();
  words();
  network().unscheduleFromRunLoop();  // the change below is seen only through notifications
  network().changeFlags(0);
  int other = 0;
  // A notification from an object that is not a monitor, or one about the radio alone, must not
  // make the plugin send a word.
  sim().notificationCenter().post(kReachabilityChangedNotification, &other);
  sim().notificationCenter().post(CTRadioAccessTechnologyDidChangeNotification);
  EXPECT_TRUE(words().empty());
}

TEST(ReachabilityCallback, LogsWhenTheMonitorIsGone) {
  LogCapture logs;
  ODLReachability::ReachabilityCallback({});
  EXPECT_TRUE(logs.contains("info was NULL in ReachabilityCallback"));
}

}  // namespace
}  // namespace odl::test
