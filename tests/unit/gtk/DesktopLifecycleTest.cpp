/*
 * Checks the state machine that turns window events of the desktop into the application
 * notifications of a phone. Each case feeds its events to a fresh DesktopLifecycle, whose callback
 * collects the posted names, and then compares both the sequence and the final state. The machine
 * starts out inactive, and an event that changes nothing posts nothing.
 */
#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/gtk/DesktopLifecycle.h"

namespace odl::gtk {
namespace {

constexpr const char* kActive = UIApplicationDidBecomeActiveNotification;
constexpr const char* kResign = UIApplicationWillResignActiveNotification;
constexpr const char* kBackground = UIApplicationDidEnterBackgroundNotification;
constexpr const char* kForeground = UIApplicationWillEnterForegroundNotification;
constexpr const char* kTerminate = UIApplicationWillTerminateNotification;

enum class Event { Focus, Blur, Minimize, Restore, Quit };

TEST(DesktopLifecycleTest, WindowEventsBecomeThePhonesStateChangesInThePhonesOrder) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> posted;
    ApplicationState state;
  };
  // The way to the background leads through inactive: minimizing an active window posts resign
  // before background, while a window that has already lost focus does not post resign again. In
  // the other direction, a focus that arrives without a restore still posts foreground before
  // active. Quitting posts terminate alone, leaves the state as it was and silences later events.
  const std::vector<Case> cases = {
      {"focus", {Event::Focus}, {kActive}, ApplicationState::Active},
      {"focus twice", {Event::Focus, Event::Focus}, {kActive}, ApplicationState::Active},
      {"blur before any focus", {Event::Blur}, {}, ApplicationState::Inactive},
      {"focus and blur",
       {Event::Focus, Event::Blur},
       {kActive, kResign},
       ApplicationState::Inactive},
      {"minimize while active",
       {Event::Focus, Event::Minimize},
       {kActive, kResign, kBackground},
       ApplicationState::Background},
      {"focus lost, then minimize",
       {Event::Focus, Event::Blur, Event::Minimize},
       {kActive, kResign, kBackground},
       ApplicationState::Background},
      {"restore, then focus",
       {Event::Focus, Event::Minimize, Event::Restore, Event::Focus},
       {kActive, kResign, kBackground, kForeground, kActive},
       ApplicationState::Active},
      {"focus straight from the background",
       {Event::Minimize, Event::Focus},
       {kBackground, kForeground, kActive},
       ApplicationState::Active},
      {"restore without minimize", {Event::Restore}, {}, ApplicationState::Inactive},
      {"quit once, then nothing",
       {Event::Focus, Event::Quit, Event::Blur, Event::Quit},
       {kActive, kTerminate},
       ApplicationState::Active},
  };
  for (const auto& c : cases) {
    std::vector<std::string> posted;
    // The callback holds a reference to posted, so the vector is declared first and outlives the
    // lifecycle.
    DesktopLifecycle lifecycle([&](const std::string& name) { posted.push_back(name); });
    for (const Event event : c.events) {
      switch (event) {
        case Event::Focus:
          lifecycle.focusChanged(true);
          break;
        case Event::Blur:
          lifecycle.focusChanged(false);
          break;
        case Event::Minimize:
          lifecycle.minimizedChanged(true);
          break;
        case Event::Restore:
          lifecycle.minimizedChanged(false);
          break;
        case Event::Quit:
          lifecycle.terminate();
          break;
      }
    }
    // The whole sequence is compared, so an extra or swapped notification fails as much as a
    // missing one.
    EXPECT_EQ(posted, c.posted) << c.name;
    EXPECT_EQ(lifecycle.state(), c.state) << c.name;
  }
}

TEST(DesktopLifecycleTest, MemoryWarningsPassThroughUntilTermination) {
  std::vector<std::string> posted;
  DesktopLifecycle lifecycle([&](const std::string& name) { posted.push_back(name); });
  lifecycle.memoryWarning();
  lifecycle.terminate();
  // This warning comes after termination and is dropped, which is why the expected list holds just
  // one.
  lifecycle.memoryWarning();
  EXPECT_EQ(posted, (std::vector<std::string>{UIApplicationDidReceiveMemoryWarningNotification,
                                              kTerminate}));
}

}  // namespace
}  // namespace odl::gtk
