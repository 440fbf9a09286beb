/*
 * Checks how alerts are answered with and without a person. unattendedAlertResult takes the next
 * answer for the request's kind from the platform's store and turns it into a button index or
 * entered text; an empty result leaves the alert to a person. The simulated dialogs build on this:
 * they complete an alert from the loop when an answer or a responder exists, and otherwise hold it
 * until a test presses a button.
 */
#include <gtest/gtest.h>

#include "base/Log.h"
#include "platform/Answers.h"
#include "platform/Dialogs.h"
#include "platform/sim/SimDialogs.h"
#include "support/TestSupport.h"

namespace odl {
namespace {

AlertButton button(std::string title, std::string identifier = {},
                   AlertButton::Style style = AlertButton::Style::Default) {
  return AlertButton{std::move(title), std::move(identifier), style};
}

AlertRequest confirmRequest() {
  AlertRequest request;
  request.kind = "confirm";
  request.title = "App";
  request.message = "Sure?";
  // Localized titles; the identifiers are what answers name.
  request.buttons = {button("Bestätigen", "OK"), button("Abbrechen", "Cancel")};
  return request;
}

// The text field is what sets a prompt apart here; its buttons are those of the confirm request.
AlertRequest promptRequest() {
  AlertRequest request = confirmRequest();
  request.kind = "prompt";
  request.textFieldText = "default";
  return request;
}

class DialogsTest : public test::SimTest {
 protected:
  // The parse result is dereferenced unchecked, so the JSON must be valid.
  void answer(const char* json) { sim().provide<Answers>(*Answers::parse(json)); }
};

TEST_F(DialogsTest, AnswersPressTheButtonTheyName) {
  answer(R"({"confirm": ["Cancel", "OK"], "alert": ["Later", "Abbrechen"]})");
  auto pressed = [](const AlertRequest& request) -> std::optional<std::size_t> {
    const auto result = unattendedAlertResult(request);
    if (!result) return std::nullopt;
    EXPECT_FALSE(result->text.has_value());
    return result->buttonIndex;
  };
  EXPECT_EQ(pressed(confirmRequest()), 1u);  // by identifier, whatever the title says
  EXPECT_EQ(pressed(confirmRequest()), 0u);

  // No kind is set, so this request draws on the "alert" list, whose first element "Later" is
  // button 1.
  AlertRequest choice;
  choice.message = "Rate us";
  choice.buttons = {button("Now"), button("Later"),
                    button("Never", "", AlertButton::Style::Cancel)};
  EXPECT_EQ(pressed(choice), 1u);
  AlertRequest localized = confirmRequest();
  localized.kind = "alert";
  EXPECT_EQ(pressed(localized), 1u);  // by its title
}

TEST_F(DialogsTest, PromptAnswersAreTheTextEnteredOrCancel) {
  answer(R"({"prompt": ["Cancel", null]})");
  // With a text field every string is text, even one that reads like a button.
  const auto typed = unattendedAlertResult(promptRequest());
  ASSERT_TRUE(typed);
  // Entered text comes with the OK button, index 0, and replaces the preset "default".
  EXPECT_EQ(typed->buttonIndex, 0u);
  EXPECT_EQ(typed->text, "Cancel");
  const auto cancelled = unattendedAlertResult(promptRequest());
  ASSERT_TRUE(cancelled);
  // A null answer cancels: the Cancel button is index 1, and no text is returned.
  EXPECT_EQ(cancelled->buttonIndex, 1u);
  EXPECT_FALSE(cancelled->text.has_value());
}

TEST_F(DialogsTest, WithoutAUsableAnswerAPersonDecides) {
  EXPECT_FALSE(unattendedAlertResult(confirmRequest()));  // no store at all
  answer(R"({"alert": "Maybe"})");
  AlertRequest alert;
  alert.message = "Hello";  // a single implicit "OK"
  // The capture has to exist before the call whose message it should catch.
  LogCapture capture;
  EXPECT_FALSE(unattendedAlertResult(alert));
  EXPECT_TRUE(capture.containsSubstring("\"Maybe\" names no button"));
  EXPECT_FALSE(unattendedAlertResult(confirmRequest()));  // nothing for "confirm"
}

TEST_F(DialogsTest, DismissingPressesTheCancelStyleButtonElseTheLast) {
  AlertRequest request;
  EXPECT_EQ(dismissButtonIndex(request), 0u);  // the implicit "OK"
  request.buttons = {button("A"), button("B"), button("C")};
  // No button has the cancel style yet, so the last of the three is chosen.
  EXPECT_EQ(dismissButtonIndex(request), 2u);
  request.buttons[0].style = AlertButton::Style::Cancel;
  EXPECT_EQ(dismissButtonIndex(request), 0u);
}

TEST_F(DialogsTest, SimulatedAlertsWaitForAButtonPress) {
  // No answers are provided in this test, so the alert stays pending.
  const auto dialogs = SimDialogs::install(sim());
  EXPECT_EQ(sim().service<Dialogs>(), dialogs);
  std::optional<AlertResult> got;
  dialogs->presentAlert(promptRequest(), [&](const AlertResult& r) { got = r; });
  ASSERT_EQ(dialogs->pendingCount(), 1u);
  EXPECT_EQ(dialogs->pendingAlert()->message, "Sure?");
  EXPECT_FALSE(dialogs->press(5));  // no such button
  // The button is found by its identifier, since its title is "Bestätigen".
  EXPECT_TRUE(dialogs->pressButton("OK", "typed"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->buttonIndex, 0u);
  EXPECT_EQ(got->text, "typed");
  EXPECT_FALSE(dialogs->press(0));  // nothing pending any more
  EXPECT_EQ(dialogs->presented().size(), 1u);
}

TEST_F(DialogsTest, SimulatedAlertsAnsweredAutomaticallyCompleteOnTheNextTurn) {
  const auto dialogs = SimDialogs::install(sim());
  answer(R"({"confirm": "Cancel"})");
  std::vector<std::size_t> pressed;
  dialogs->presentAlert(confirmRequest(),
                        [&](const AlertResult& r) { pressed.push_back(r.buttonIndex); });
  dialogs->setResponder([](const AlertRequest&) { return AlertResult{0, std::nullopt}; });
  // The store has no answer for the kind "delete", so the responder decides and presses 0. The
  // first alert got "Cancel", index 1, from the store.
  AlertRequest other = confirmRequest();
  other.kind = "delete";
  dialogs->presentAlert(other, [&](const AlertResult& r) { pressed.push_back(r.buttonIndex); });
  // Completions do not run inside presentAlert; they wait for the loop to turn.
  EXPECT_TRUE(pressed.empty());
  loop().runUntilIdle();
  EXPECT_EQ(pressed, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(dialogs->pendingCount(), 0u);
}

}  // namespace
}  // namespace odl
