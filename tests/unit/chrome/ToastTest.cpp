// The toast plugin: options, placement, fade, timer, tap and hide, and a toast replaced
// by a newer one.

#include "ChromeTestSupport.h"
#include "platform/ColorText.h"
#include "plugins/messages/Toast.h"
#include "plugins/messages/ToastOptions.h"

namespace odl::test {
namespace {

using namespace std::chrono_literals;

TEST(ToastOptionsTest, DurationsAndPositions) {
  // Names are accepted in either case. Numbers, and text that reads as one, are milliseconds: 1500
  // gives 1.5 seconds. Anything else, and a negative number, gives 0.
  const std::pair<Value, double> durations[] = {
      {Value("LONG"), 4}, {Value("short"), 2}, {Value(1500), 1.5}, {Value("2500"), 2.5},
      {Value("soon"), 0}, {Value(Array{}), 0}, {Value(-5), 0}};
  for (const auto& [value, seconds] : durations) {
    EXPECT_DOUBLE_EQ(toastDurationSeconds(&value), seconds);
  }
  EXPECT_EQ(toastDurationSeconds(nullptr), 0);
  // Unlike durations, positions are matched by exact case, and an unknown one refuses the whole
  // set of options instead of falling back to a default.
  for (const char* refused : {"Top", "middle", ""}) {
    EXPECT_FALSE(readToastOptions(Value(Dictionary{{"position", Value(refused)}}))) << refused;
  }
  EXPECT_FALSE(readToastOptions(Value("top")));
  const Rect bounds{0, 0, 390, 844};
  // For a toast 40 points high, a centre at 52 puts the top edge at 32. At the bottom the same
  // margin gives 844 - 32 - 20 = 792, and the added -40 moves it up to 752. The centre case is 422
  // + 10.
  EXPECT_EQ(toastCenter("top", bounds, 40, 0), (Point{195, 52}));
  EXPECT_EQ(toastCenter("center", bounds, 40, 10), (Point{195, 432}));
  EXPECT_EQ(toastCenter("bottom", bounds, 40, -40), (Point{195, 752}));
}

TEST(ToastOptionsTest, StylingKeysAndDefaults) {
  const ToastLook plain = toastLook("hi", std::nullopt);
  EXPECT_EQ(plain.background, (Color{0, 0, 0, 1}));
  EXPECT_EQ(plain.textColor, (Color{1, 1, 1, 1}));
  EXPECT_EQ(plain.cornerRadius, 20);
  EXPECT_EQ(toastOpacity(std::nullopt), 0.8);
  // Numbers may come as text, as with the corner radius. One unusable entry falls back to its own
  // default and leaves the other entries in force.
  const Dictionary styling{{"backgroundColor", Value("#FF0000")},
                           {"textColor", Value("00FF00")},
                           {"cornerRadius", Value("5")},
                           {"textSize", Value(20)},
                           {"opacity", Value(0.5)},
                           {"horizontalPadding", Value("x")}};
  const ToastLook look = toastLook("hi", styling);
  EXPECT_EQ(look.background, (Color{1, 0, 0, 1}));
  EXPECT_EQ(look.textColor, colorFromHexString("#0FF00"));  // the first digit is lost
  EXPECT_EQ(look.cornerRadius, 5);
  EXPECT_EQ(look.textSize, 20);
  EXPECT_EQ(look.horizontalPadding, 16);  // not a number: the default
  EXPECT_EQ(toastOpacity(styling), 0.5);
}

class ToastTest : public ChromeTest {
 protected:
  // Every test gets a fresh host, so no toast or timer carries over from another test.
  void SetUp() override {
    start("iphone-14");
    toast = plugin<Toast>("Toast");
  }
  void show(Dictionary options, const std::string& callbackId = "Toast1") {
    run(*toast, "show", {Value(std::move(options))}, callbackId);
  }
  // The view of the newest toast. The record does not keep views alive, so the result is null when
  // nothing was shown or the view is already gone.
  std::shared_ptr<View> shownView() const {
    const auto& made = chrome.toasts->made();
    return made.empty() ? nullptr : made.back().view.lock();
  }
  // The events (answers after the first OK) as "callback:event:message".
  std::vector<std::string> events() {
    // Takes all waiting answers, so a second call reports only what came later. Answers without a
    // dictionary, such as the first OK, are dropped.
    std::vector<std::string> out;
    for (const auto& answer : delegate->takeAnswers()) {
      const auto& message = answer.result->message();
      if (!message || !message->isDictionary()) continue;
      const Dictionary& d = message->asDictionary();
      std::string line = answer.callbackId.value_or("") + ":" + d.find("event")->asString() + ":" +
                         d.find("message")->asString();
      if (const Value* data = d.find("data")) line += ":" + data->asString();
      // An event is the last answer for its toast, so its callback must be closed.
      EXPECT_FALSE(answer.result->keepCallback());
      out.push_back(line);
    }
    return out;
  }

  std::shared_ptr<Toast> toast;
};

TEST_F(ToastTest, ShowFadesInRunsItsTimeAndReportsHide) {
  show({{"message", Value("Saved")},
        {"duration", Value("short")},
        {"position", Value("bottom")},
        {"data", Value("d1")}});
  const auto first = delegate->takeAnswers();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].result->status(), ODLCommandStatus_OK);
  EXPECT_FALSE(first[0].result->message());
  EXPECT_TRUE(first[0].result->keepCallback());

  const auto view = shownView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->superview(), host->view());
  // 5 characters of 13 points: 33 × 16 text, plus the paddings.
  EXPECT_EQ(view->frame(), (Rect{195 - 32.5, 844 - 20 - 32 - 20, 65, 40}));
  EXPECT_EQ(view->alpha(), 0);
  loop().advanceBy(300ms);
  EXPECT_DOUBLE_EQ(view->alpha(), 0.8);
  // The two seconds count from the end of the 300 ms fade-in, so at 1999 ms nothing is reported
  // and one more millisecond brings the event. The view leaves its parent only after a further 300
  // ms of fading out.
  loop().advanceBy(1999ms);
  EXPECT_TRUE(events().empty());
  loop().advanceBy(1ms);
  EXPECT_EQ(events(), (std::vector<std::string>{"Toast1:hide:Saved:d1"}));
  loop().advanceBy(300ms);
  EXPECT_FALSE(view->superview());
}

TEST_F(ToastTest, PlacementFollowsPositionAndAddedPoints) {
  show({{"message", Value("a")}, {"position", Value("bottom")}});
  const double plain = shownView()->frame().y;
  show({{"message", Value("a")}, {"position", Value("bottom")}, {"addPixelsY", Value(-40)}});
  EXPECT_EQ(shownView()->frame().y, plain - 40);
  show({{"message", Value(std::string(400, 'w'))}, {"position", Value("center")}});
  const Rect box = shownView()->frame();
  // The text may take 80 % of the window, 312 points, and the paddings add 32. A height above 31.2
  // means more than two lines of 15.6 each.
  EXPECT_LE(box.width, 390 * 0.8 + 32);
  EXPECT_GT(box.height, 13 * 1.2 * 2);  // wrapped onto several lines
  EXPECT_DOUBLE_EQ(box.y + box.height / 2, 422);
}

TEST_F(ToastTest, LongTextIsCutToABoundBeforeItIsLaidOut) {
  const std::string huge(2'000'000, 'w');
  show({{"message", Value(huge)},
        {"duration", Value(500)},
        {"position", Value("center")},
        {"styling", Value(Dictionary{{"textSize", Value(1e9)}})}});
  const ToastLook& look = chrome.toasts->made().back().look;
  // The ellipsis is added after the cut, so the result is one character longer than the bound.
  EXPECT_EQ(look.message, std::string(kMaxToastCharacters, 'w') + "\u2026");
  EXPECT_EQ(look.textSize, kMaxToastTextSize);
  // The page's own text comes back unchanged in the event.
  delegate->takeAnswers();
  // 300 ms of fade-in plus the 500 ms duration, just enough for the hide event to arrive.
  loop().advanceBy(800ms);
  const auto answers = delegate->takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].result->message()->asDictionary().find("message")->asString(), huge);
}

TEST(ToastText, IsCutAtACharacterNeverInsideOne) {
  const std::string euro = "\u20ac";  // three bytes
  std::string text;
  // Five characters over the bound, each three bytes long: a limit counted in bytes would give a
  // much shorter text or split a character.
  for (std::size_t i = 0; i < kMaxToastCharacters + 5; ++i) text += euro;
  std::string expected;
  for (std::size_t i = 0; i < kMaxToastCharacters; ++i) expected += euro;
  EXPECT_EQ(boundedToastText(text), expected + "\u2026");
  EXPECT_EQ(boundedToastText(expected), expected);  // at the bound: unchanged
  // A byte that is not valid UTF-8 is replaced by U+FFFD. The literals are split because b is a
  // hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(boundedToastText("a\xff"
                             "b"),
            "a\ufffd"
            "b");
}

TEST_F(ToastTest, ATapReportsTouchOnceAndNoHide) {
  show({{"message", Value("Tap me")}, {"duration", Value(1000)}, {"position", Value("top")}});
  delegate->takeAnswers();
  loop().advanceBy(400ms);
  chrome.toasts->tap(*shownView());
  // The first tap ends the toast, so the second finds nothing to report. The 5 seconds that follow
  // run well past the duration, and the timer must stay silent too.
  chrome.toasts->tap(*shownView());
  loop().advanceBy(5s);
  EXPECT_EQ(events(), (std::vector<std::string>{"Toast1:touch:Tap me"}));
}

TEST_F(ToastTest, HideAnswersAtOnceAndTheTimerStillReports) {
  show({{"message", Value("m")}, {"duration", Value(1000)}, {"position", Value("center")}});
  delegate->takeAnswers();
  loop().advanceBy(300ms);
  run(*toast, "hide", {}, "Toast2");
  const auto answers = delegate->takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].callbackId, "Toast2");
  EXPECT_EQ(answers[0].result->status(), ODLCommandStatus_OK);
  // The hide started at 300 ms and the fade ends at 600 ms. The toast's own time, 300 + 1000,
  // still runs out at 1300 ms, after the last advance of 700, and reports on the first callback.
  loop().advanceBy(300ms);
  EXPECT_FALSE(shownView()->superview());
  loop().advanceBy(700ms);
  EXPECT_EQ(events(), (std::vector<std::string>{"Toast1:hide:m"}));
}

TEST_F(ToastTest, ANewerToastEndsTheReplacedOne) {
  show({{"message", Value("old")}, {"duration", Value(1000)}, {"position", Value("top")}}, "T1");
  loop().advanceBy(500ms);
  const auto old = shownView();
  show({{"message", Value("new")}, {"duration", Value(2000)}, {"position", Value("top")}}, "T2");
  delegate->takeAnswers();
  // The clock is now at 2000 ms. The old toast would have reported at 300 + 1000 = 1300 ms; the
  // new one, shown at 500 ms, is due at 500 + 300 + 2000 = 2800 ms, within the next advance.
  loop().advanceBy(1500ms);
  EXPECT_FALSE(old->superview());
  EXPECT_TRUE(events().empty());  // the old toast's time has passed: nothing for it
  loop().advanceBy(1000ms);
  EXPECT_EQ(events(), (std::vector<std::string>{"T2:hide:new"}));
}

TEST_F(ToastTest, InvalidPositionIsRefusedAndShowsNothing) {
  show({{"message", Value("x")}, {"position", Value("Top")}});
  // An argument that is not a dictionary gets the same error text as a bad position, so a page
  // cannot tell the two apart.
  run(*toast, "show", {Value("not options")});
  const auto answers = delegate->takeAnswers();
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.result->status(), ODLCommandStatus_ERROR);
    EXPECT_EQ(answer.result->message(), Value(kToastInvalidPosition));
  }
  EXPECT_TRUE(chrome.toasts->made().empty());
}

}  // namespace
}  // namespace odl::test
