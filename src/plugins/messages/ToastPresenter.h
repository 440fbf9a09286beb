#pragma once
// Shows toast boxes over the application's views and reports their end: the toast state of
// the Toast plugin that owns it (the toast shown last, where its events go, its message and
// data), each box's fade in, its timer, its tap and its fade out.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Value.h"
#include "bridge/ODLCommandDelegate.h"
#include "platform/RunLoop.h"
#include "platform/View.h"

namespace odl {

class ToastPresenter : public std::enable_shared_from_this<ToastPresenter> {
 public:
  struct Request {
    std::optional<std::string> message;
    double durationSeconds = 0;
    std::string position;
    long addPixelsY = 0;
    std::optional<Value> data;
    std::optional<Dictionary> styling;
    std::weak_ptr<ODLCommandDelegate> commandDelegate;
    std::optional<std::string> callbackId;
  };
  // Stores the request as the toast state, builds the box over `webView` (measured against
  // its bounds) in `parent`, and shows it. Without a message nothing is shown.
  void makeToast(Request request, const std::shared_ptr<View>& webView,
                 const std::shared_ptr<View>& parent);
  // Fades out the toast shown last, if any; its timer keeps running.
  void hideToast();

  std::shared_ptr<View> prevToast() const { return prevToast_.lock(); }

 private:
  // A toast that has not ended yet (by its timer, a tap or a newer toast). It is held
  // here until then, so that its timer still reports after a `hide` removed the box.
  struct Shown {
    std::shared_ptr<View> view;
    RunLoop::TimerId timer = 0;
  };
  void showToast(const std::shared_ptr<View>& toast, double durationSeconds,
                 const std::string& position, long addedPixelsY, const Rect& bounds,
                 const std::shared_ptr<View>& parent);
  void hideToastView(const std::shared_ptr<View>& toast);
  void toastTimerDidFinish(std::shared_ptr<View> toast);
  void handleToastTapped(const std::shared_ptr<View>& toast);
  void sendEvent(const char* event);
  Shown* find(const View* toast);
  // Ends a toast: no timer starts or fires for it any more.
  void end(const View* toast);

  std::weak_ptr<View> prevToast_;
  std::weak_ptr<ODLCommandDelegate> commandDelegate_;
  std::optional<std::string> callbackId_;
  std::string msg_;
  std::optional<Value> data_;
  std::optional<Dictionary> styling_;
  std::vector<Shown> shown_;
};

}  // namespace odl
