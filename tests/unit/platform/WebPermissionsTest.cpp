// Web permission requests: asked in an alert of kind "permission", answered by a person or
// an unattended answer, remembered per origin and kind for the run, shared by requests that
// arrive while the question is open, denied without any way to ask; the decided origins of
// a kind are listed.

#include <gtest/gtest.h>

#include "platform/Answers.h"
#include "platform/WebPermissions.h"
#include "platform/sim/SimDialogs.h"
#include "support/TestSupport.h"

namespace odl::test {
namespace {

class WebPermissionsTest : public SimTest {
 protected:
  std::shared_ptr<WebPermissions> permissions = std::make_shared<WebPermissions>("Notes");
  std::vector<bool> answers;
  std::function<void(bool)> record() {
    return [this](bool granted) { answers.push_back(granted); };
  }
};

TEST_F(WebPermissionsTest, AsksOnceAndRemembersPerOriginAndKind) {
  const auto dialogs = SimDialogs::install(sim());
  permissions->decide(WebPermissionKind::Geolocation, "app://localhost", record());
  permissions->decide(WebPermissionKind::Geolocation, "app://localhost", record());
  ASSERT_EQ(dialogs->pendingCount(), 1u);  // the second request waits for the same answer
  const AlertRequest alert = *dialogs->pendingAlert();
  EXPECT_EQ(alert.kind, "permission");
  EXPECT_EQ(alert.title, "\u201CNotes\u201D Would Like to Use Your Current Location");
  EXPECT_EQ(alert.message, "app://localhost");
  ASSERT_TRUE(dialogs->pressButton("granted"));
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));

  // Remembered: no second alert for the same origin and kind.
  permissions->decide(WebPermissionKind::Geolocation, "app://localhost", record());
  EXPECT_EQ(answers.size(), 3u);
  EXPECT_TRUE(answers.back());
  // Another kind or another origin is asked anew.
  permissions->decide(WebPermissionKind::Notifications, "app://localhost", record());
  permissions->decide(WebPermissionKind::Geolocation, "https://maps.example", record());
  EXPECT_EQ(dialogs->pendingCount(), 2u);
  ASSERT_TRUE(dialogs->pressButton("denied"));
  ASSERT_TRUE(dialogs->pressButton("granted"));
  EXPECT_EQ(answers, (std::vector<bool>{true, true, true, false, true}));
  EXPECT_EQ(dialogs->presented().size(), 3u);

  // What the run decided, per kind: a new web process starts with these answers.
  using Decided = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(permissions->decidedOrigins(WebPermissionKind::Geolocation),
            (Decided{{"app://localhost", true}, {"https://maps.example", true}}));
  EXPECT_EQ(permissions->decidedOrigins(WebPermissionKind::Notifications),
            (Decided{{"app://localhost", false}}));
  EXPECT_TRUE(permissions->decidedOrigins(WebPermissionKind::Camera).empty());
}

TEST_F(WebPermissionsTest, UnattendedAnswersDecide) {
  SimDialogs::install(sim());
  sim().provide<Answers>(*Answers::parse(R"({"permission": ["denied", "granted"]})"));
  permissions->decide(WebPermissionKind::CameraAndMicrophone, "app://localhost", record());
  permissions->decide(WebPermissionKind::Clipboard, "app://localhost", record());
  loop().runUntilIdle();
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
}

TEST_F(WebPermissionsTest, WithoutDialogsTheRequestIsDenied) {
  permissions->decide(WebPermissionKind::Microphone, "app://localhost", record());
  EXPECT_EQ(answers, (std::vector<bool>{false}));
}

}  // namespace
}  // namespace odl::test
