// The device plugin's properties and its per-installation identifier.

#include <gtest/gtest.h>

#include "platform/sim/SimDevice.h"
#include "plugins/device/ODLDevice.h"
#include "support/PluginTestSupport.h"

namespace odl::test {
namespace {

// Runs the device plugin against simulated services and checks the properties it answers and where
// its identifier comes from. The identifier is read from the user defaults, or made and stored
// there when absent, while a vendor identifier takes its place if the device has one. The last
// test checks the random identifier by itself.
class DeviceTest : public PluginTest<ODLDevice> {
 protected:
  DeviceTest() : PluginTest("ODLDevice") {
    services = installSimDeviceServices(sim());
    createPlugin();
  }
  Dictionary info() {
    const auto result = runOne("getDeviceInfo");
    EXPECT_EQ(result.status(), ODLCommandStatus_OK);
    // Any other kind of message becomes an empty dictionary, so a test fails on its own checks and
    // not on the conversion.
    return result.message() && result.message()->isDictionary() ? result.message()->asDictionary()
                                                                : Dictionary{};
  }
  SimDeviceServices services;
};

TEST_F(DeviceTest, AnswersTheSevenPropertiesOfTheDevice) {
  Dictionary properties = info();
  ASSERT_TRUE(properties.find("uuid"));
  EXPECT_EQ(properties.find("uuid")->asString().size(), 36u);
  // The identifier is random, so only its length is checked. With it removed, the other six can be
  // compared as a whole, and an extra property would fail too.
  properties.erase("uuid");
  EXPECT_EQ(properties, (Dictionary{{"manufacturer", "Apple"},
                                    {"model", "iPhone14,2"},
                                    {"platform", "iOS"},
                                    {"version", "17.0"},
                                    {"ondrel", "7.1.1"},
                                    {"isVirtual", false}}));
}

TEST_F(DeviceTest, IdentifierIsKeptInUserDefaultsUntilRemoved) {
  const std::string first = info().find("uuid")->asString();
  EXPECT_EQ(info().find("uuid")->asString(), first);
  EXPECT_EQ(sim().userDefaults().objectForKey(kODLUUIDKey), Value(first));

  // A different identifier after the removal also shows that the plugin keeps no copy of its own
  // in memory.
  sim().userDefaults().removeObject(kODLUUIDKey);
  const std::string second = info().find("uuid")->asString();
  EXPECT_NE(second, first);
  EXPECT_EQ(sim().userDefaults().objectForKey(kODLUUIDKey), Value(second));
}

TEST_F(DeviceTest, VendorIdentifierIsUsedWhenTheDeviceOffersOne) {
  services.device->setIdentifierForVendor("6F1C0A2E-1B2C-4D5E-8F90-ABCDEF012345");
  EXPECT_EQ(plugin->uniqueAppInstanceIdentifier(), "6F1C0A2E-1B2C-4D5E-8F90-ABCDEF012345");
}

TEST(RandomUUID, HasTheStandardFormAndVersion4) {
  const std::string uuid = randomUUIDString();
  ASSERT_EQ(uuid.size(), 36u);
  // The groups have 8, 4, 4, 4 and 12 digits, which puts dashes at 8, 13, 18 and 23. Index 14
  // opens the third group and holds the version; index 19 opens the fourth, where the two top bits
  // 10 leave 8, 9, A or B.
  for (const std::size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(uuid[dash], '-');
  EXPECT_EQ(uuid[14], '4');
  EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos);
  EXPECT_NE(randomUUIDString(), uuid);
}

}  // namespace
}  // namespace odl::test
