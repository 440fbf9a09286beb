/*
 * Drives simulated views through tree changes, frame changes, alpha animations and the hand-over
 * of first responder, and checks the state each step leaves behind. The views are made directly as
 * shared pointers, and a child's link to its parent owns nothing. Animations run on the test
 * loop's clock, so alpha moves only when a test advances the loop and can be read at exact points
 * on the way. A completion receives true when its animation reached the end and false when
 * something replaced it first.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace odl {
namespace {

using std::chrono::milliseconds;

class SimViewTest : public test::SimTest {
 protected:
  std::shared_ptr<SimView> makeView(Rect frame = {0, 0, 100, 100}, std::string name = "view") {
    return std::make_shared<SimView>(frame, std::move(name));
  }
};

TEST_F(SimViewTest, TreeKeepsOneSuperviewAndOrdersChildren) {
  const auto root = makeView({}, "root");
  const auto other = makeView({}, "other");
  const auto a = makeView({}, "a");
  const auto b = makeView({}, "b");
  const auto c = makeView({}, "c");
  root->addSubview(a);
  root->addSubview(b);
  root->addSubview(c);
  // Children are listed in the order they were added, with the back of the stack first.
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{a, b, c}));
  EXPECT_EQ(a->superview(), root);

  root->sendSubviewToBack(c);
  // The two moves act on the ends of the list: {a, b, c} becomes {c, a, b}, and then {c, b, a}.
  root->bringSubviewToFront(a);
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, b, a}));

  // Adding to another parent moves the view.
  other->addSubview(b);
  // Nobody called removeFromSuperview on b, so addSubview itself must take it out of the old
  // parent's list. Otherwise b would be listed under two parents while reporting only one.
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, a}));
  EXPECT_EQ(b->superview(), other);

  a->removeFromSuperview();
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c}));
  a->removeFromSuperview();  // no parent: nothing happens
}

TEST_F(SimViewTest, SuperviewLinkIsWeak) {
  const auto child = makeView();
  {
    const auto parent = makeView();
    parent->addSubview(child);
  }
  // The inner scope held the only outside reference to the parent. An owning link would keep the
  // parent alive through its child and form a cycle with the parent's own list of children; a raw
  // pointer would dangle here instead of reading as null.
  EXPECT_EQ(child->superview(), nullptr);
}

TEST_F(SimViewTest, ChildrenThatResizeFollowTheParentsBounds) {
  const auto parent = makeView({10, 20, 100, 200});
  const auto follows = makeView({5, 5, 1, 1});
  const auto fixed = makeView({5, 5, 1, 1});
  // A web view takes part to show that the flag works on it just as on a plain view.
  const auto webView = std::make_shared<SimWebView>(Rect{0, 0, 1, 1}, WebViewConfiguration{});
  follows->setResizesWithParent(true);
  webView->setResizesWithParent(true);
  parent->addSubview(follows);
  parent->addSubview(fixed);
  parent->addSubview(webView);
  EXPECT_EQ(follows->frame(), (Rect{5, 5, 1, 1}));  // only a change of the parent applies

  // A following child fills its parent from 0, 0, so it gives up its own origin of 5, 5 as well as
  // its size. The child without the flag keeps its frame.
  parent->setFrame({0, 0, 320, 480});
  EXPECT_EQ(follows->frame(), (Rect{0, 0, 320, 480}));
  EXPECT_EQ(webView->frame(), (Rect{0, 0, 320, 480}));
  EXPECT_EQ(fixed->frame(), (Rect{5, 5, 1, 1}));
}

TEST_F(SimViewTest, WebViewIsTheSuperviewOfItsOwnChildren) {
  const auto webView = std::make_shared<SimWebView>(Rect{0, 0, 10, 10}, WebViewConfiguration{});
  const auto root = makeView();
  const auto child = makeView();
  root->addSubview(webView);
  webView->addSubview(child);
  EXPECT_EQ(webView->superview(), root);
  // The child must report the web view object that callers hold, so walking up from it reaches the
  // web view and then root.
  EXPECT_EQ(child->superview(), webView);
  EXPECT_EQ(webView->subviews(), (std::vector<std::shared_ptr<View>>{child}));

  child->removeFromSuperview();
  EXPECT_TRUE(webView->subviews().empty());
  webView->removeFromSuperview();
  EXPECT_TRUE(root->subviews().empty());
  EXPECT_EQ(webView->superview(), nullptr);
}

TEST_F(SimViewTest, AlphaAnimationMovesLinearlyAndCompletesAtTheEnd) {
  const auto view = makeView();
  std::vector<bool> completions;
  view->animateAlpha(0, milliseconds(200), [&](bool finished) { completions.push_back(finished); });
  ASSERT_TRUE(view->lastAnimation());
  // The record shows the target and duration that were asked for, and can be read before the clock
  // has moved.
  EXPECT_EQ(view->lastAnimation()->target, 0);
  EXPECT_EQ(view->lastAnimation()->duration, milliseconds(200));

  // 50 of 200 ms is a quarter of the way from 1 to 0, so alpha is 0.75. The tolerance is for
  // rounding on the way; the end value must be exact, which is why it is compared without one.
  loop().advanceBy(milliseconds(50));
  EXPECT_NEAR(view->alpha(), 0.75, 1e-9);
  EXPECT_TRUE(completions.empty());

  loop().advanceBy(milliseconds(150));
  EXPECT_EQ(view->alpha(), 0);
  EXPECT_EQ(completions, (std::vector<bool>{true}));
  EXPECT_FALSE(view->isAnimating());
}

TEST_F(SimViewTest, NewAnimationReplacesTheRunningOne) {
  const auto view = makeView();
  std::vector<std::string> completions;
  view->animateAlpha(0, milliseconds(100), [&](bool finished) {
    completions.push_back(finished ? "first finished" : "first interrupted");
  });
  loop().advanceBy(milliseconds(50));
  // Halfway through, the first animation has brought alpha from 1 to 0.5. Starting another one
  // ends it early, so its completion has to receive false.
  view->animateAlpha(1, milliseconds(100), [&](bool finished) {
    completions.push_back(finished ? "second finished" : "second interrupted");
  });
  // The new animation starts where the old one had got to.
  EXPECT_NEAR(view->alpha(), 0.5, 1e-9);

  // This is 100 ms after the start, the moment at which the first animation was due to end. The
  // second has covered half of the way from 0.5 to 1, hence 0.75.
  loop().advanceBy(milliseconds(50));  // the first animation's end passes unnoticed
  EXPECT_EQ(completions, (std::vector<std::string>{"first interrupted"}));
  EXPECT_NEAR(view->alpha(), 0.75, 1e-9);

  loop().advanceBy(milliseconds(50));
  EXPECT_EQ(completions, (std::vector<std::string>{"first interrupted", "second finished"}));
  EXPECT_EQ(view->alpha(), 1);
  // A timer left over would mean that the replaced animation was still scheduled and could touch
  // the view later.
  EXPECT_EQ(loop().pendingTimerCount(), 0u);
}

TEST_F(SimViewTest, SettingAlphaInterruptsAnAnimation) {
  const auto view = makeView();
  std::optional<bool> finished;
  view->animateAlpha(0, milliseconds(100), [&](bool f) { finished = f; });
  view->setAlpha(0.3);
  // Runs to the time at which the animation would have ended. Alpha must still be 0.3 then, and
  // not be driven on to 0. The optional tells a completion that received false from one that was
  // never called.
  loop().advanceBy(milliseconds(100));
  EXPECT_EQ(finished, false);
  EXPECT_EQ(view->alpha(), 0.3);
}

TEST_F(SimViewTest, ZeroDurationAnimationCompletesOnTheNextRun) {
  const auto view = makeView();
  std::optional<bool> finished;
  // Even without a duration the completion waits for the loop instead of running inside
  // animateAlpha, so a caller sees the same order of events whatever duration it passes.
  view->animateAlpha(0.2, milliseconds(0), [&](bool f) { finished = f; });
  EXPECT_FALSE(finished);
  loop().runUntilIdle();
  EXPECT_EQ(finished, true);
  EXPECT_EQ(view->alpha(), 0.2);
}

TEST_F(SimViewTest, CompletionMayStartTheNextAnimation) {
  const auto view = makeView();
  std::vector<bool> completions;
  // The callback starts an animation on the view whose animation is just ending, so the view must
  // have finished with the old one before it calls out, or it would wipe the new one.
  view->animateAlpha(0, milliseconds(10), [&](bool finished) {
    completions.push_back(finished);
    view->animateAlpha(1, milliseconds(10), [&](bool f) { completions.push_back(f); });
  });
  // One advance covers both runs of 10 ms. The second has to start from the time at which the
  // first ended, 10 ms, and its timer has to fire within the same advance.
  loop().advanceBy(milliseconds(20));
  EXPECT_EQ(completions, (std::vector<bool>{true, true}));
  EXPECT_EQ(view->alpha(), 1);
}

TEST_F(SimViewTest, OneFirstResponderAtATime) {
  const auto a = makeView();
  const auto b = makeView();
  a->becomeFirstResponder();
  EXPECT_TRUE(a->isFirstResponder());
  // Neither view is in a tree, so the role is shared by views that have no parent in common.
  // Taking it is enough to make the earlier holder lose it.
  b->becomeFirstResponder();
  EXPECT_FALSE(a->isFirstResponder());
  EXPECT_TRUE(b->isFirstResponder());
}

}  // namespace
}  // namespace odl
