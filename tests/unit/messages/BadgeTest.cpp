// The badge plugin: number, permission and the settings kept in user defaults.

#include <gtest/gtest.h>

#include <limits>

#include "base/Json.h"
#include "platform/sim/SimDevice.h"
#include "plugins/messages/APPBadge.h"
#include "support/PluginTestSupport.h"

namespace odl::test {
namespace {

// Fixture that installs the simulated device services first and creates the plugin second. A test
// that reinstalls the plugin has to repeat both steps in the same order.
class BadgeTest : public PluginTest<APPBadge> {
 protected:
  BadgeTest() : PluginTest("APPBadge") {
    services = installSimDeviceServices(sim());
    createPlugin();
  }
  // Handles through which tests set the permission state and read the launcher's number. They must
  // be fetched again after reinstall().
  SimDeviceServices services;
};

// Two kinds of unusable input are kept apart. Text that is no number, an empty value and a boolean
// count as 0, whereas a number out of range gives nullopt. Fractions are cut off, so 3.9 becomes
// 3. The largest accepted magnitude is 2^53 - 1 = 9007199254740991; one more is refused, also when
// written as text.
TEST(BadgeNumber, IntegerConversionOfTheArgument) {
  EXPECT_EQ(APPBadge::badgeNumberFrom(Value(5)), 5);
  EXPECT_EQ(APPBadge::badgeNumberFrom(Value("5")), 5);
  EXPECT_EQ(APPBadge::badgeNumberFrom(Value(3.9)), 3);
  EXPECT_EQ(APPBadge::badgeNumberFrom(Value(-9007199254740991.0)), -9007199254740991);
  for (const Value& zero : {Value(), Value("abc"), Value("5x"), Value(""), Value(true)}) {
    EXPECT_EQ(APPBadge::badgeNumberFrom(zero), 0);
  }
  // Numbers no integer holds exactly are no badge number: never a wrapped or clamped one.
  for (const Value& outOfRange :
       {Value(1e300), Value(-1e300), Value(9007199254740992.0), Value("99999999999999999999"),
        Value("9007199254740992"), Value(std::numeric_limits<double>::infinity())}) {
    // JSON has no notation for infinity, so the label falls back to empty text when the conversion
    // gives none.
    EXPECT_EQ(APPBadge::badgeNumberFrom(outOfRange), std::nullopt)
        << toJson(outOfRange).value_or("");
  }
}

// Badge 3 is set first, so the last check can show that a refused number leaves the shown one
// alone instead of resetting it to 0.
TEST_F(BadgeTest, OutOfRangeNumbersAreAnArgumentError) {
  runOne("set", {3});
  for (const Value& number : {Value(1e300), Value("99999999999999999999")}) {
    const auto result = runOne("set", {number});
    EXPECT_EQ(result.status(), ODLCommandStatus_ERROR);
    EXPECT_EQ(result.message(), Value("the badge number is out of range"));
  }
  EXPECT_EQ(services.badge->launcherBadgeNumber(), 3);
}

// Before the user has been asked, set works. Once a request is answered with no, set fails and the
// launcher keeps its 2, but clear still answers 0.
TEST_F(BadgeTest, ARefusalHolds) {
  services.badgeAuthorization->setRequestAnswer(false);
  services.badgeAuthorization->setSettings({NotificationAuthorizationStatus::NotDetermined, false});
  runOne("set", {2});  // not asked yet: shown, as before
  EXPECT_EQ(runOne("request").message(), Value(false));
  const auto result = runOne("set", {9});
  EXPECT_EQ(result.status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(result.message(), Value("the user does not allow a badge"));
  EXPECT_EQ(services.badge->launcherBadgeNumber(), 2);
  EXPECT_EQ(runOne("clear").message(), Value(0.0));  // clearing stays possible
}

// The argument may be text, yet the answer is always the number that was set: "5" answers 5. Text
// that is no number sets 0 and is not an error.
TEST_F(BadgeTest, SetGetAndClear) {
  const auto set = runOne("set", {"5"});
  EXPECT_EQ(set.status(), ODLCommandStatus_OK);
  EXPECT_EQ(set.message(), Value(5.0));
  EXPECT_EQ(services.badge->launcherBadgeNumber(), 5);
  EXPECT_EQ(runOne("get").message(), Value(5.0));
  EXPECT_EQ(runOne("clear").message(), Value(0.0));
  EXPECT_EQ(services.badge->launcherBadgeNumber(), 0);
  EXPECT_EQ(runOne("set", {"many"}).message(), Value(0.0));
}

// Saving something that is not a dictionary gives no answer and leaves the earlier settings in
// place, as the second load shows.
TEST_F(BadgeTest, SettingsSurviveARestart) {
  EXPECT_EQ(runOne("load").message(), Value());
  const Dictionary settings{{"autoClear", true}, {"nested", Dictionary{{"n", 2}}}};
  EXPECT_TRUE(run("save", {settings}).empty());
  EXPECT_TRUE(run("save", {"not a dictionary"}).empty());
  EXPECT_EQ(runOne("load").message(), Value(settings));

  // The old plugin is disposed before a new one is created, so the last load can only be answered
  // from what was stored, not from the first plugin's memory.
  plugin->dispose();
  reinstall();
  services = installSimDeviceServices(sim());
  createPlugin();
  EXPECT_EQ(runOne("load").message(), Value(settings));
}

// check answers true only when the status is Authorized and the badge setting is on. The last two
// cases each break one half: Provisional with badges on, then Authorized with badges off.
TEST_F(BadgeTest, PermissionIsCheckedAndRequested) {
  EXPECT_EQ(runOne("check").message(), Value(false));  // not yet asked
  services.badgeAuthorization->setRequestAnswer(false);
  EXPECT_EQ(runOne("request").message(), Value(false));
  EXPECT_EQ(runOne("check").message(), Value(false));

  // Puts the status back to not determined, so that the second request is put to the user again
  // and can get a different answer.
  services.badgeAuthorization->setSettings({NotificationAuthorizationStatus::NotDetermined, false});
  services.badgeAuthorization->setRequestAnswer(true);
  EXPECT_EQ(runOne("request").message(), Value(true));
  EXPECT_EQ(runOne("check").message(), Value(true));

  services.badgeAuthorization->setSettings({NotificationAuthorizationStatus::Provisional, true});
  EXPECT_EQ(runOne("check").message(), Value(false));
  services.badgeAuthorization->setSettings({NotificationAuthorizationStatus::Authorized, false});
  EXPECT_EQ(runOne("check").message(), Value(false));
}

}  // namespace
}  // namespace odl::test
