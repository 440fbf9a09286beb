/*
 * Compares focus and minimise signals with one stored state, so a repeated signal posts nothing
 * and the two kinds may arrive in either order. Once terminate() has run, the methods that post
 * return early.
 */
#include "platform/gtk/DesktopLifecycle.h"

#include "platform/NotificationCenter.h"

namespace odl::gtk {

void DesktopLifecycle::focusChanged(bool focused) {
  if (terminated_) return;
  if (focused) {
    // Focus can come back before the restore signal: the foreground notification then goes out
    // here, and a later minimizedChanged(false) finds the state Active and stays silent.
    if (state_ == ApplicationState::Background) post_(UIApplicationWillEnterForegroundNotification);
    if (state_ != ApplicationState::Active) {
      state_ = ApplicationState::Active;
      post_(UIApplicationDidBecomeActiveNotification);
    }
  } else if (state_ == ApplicationState::Active) {
    state_ = ApplicationState::Inactive;
    post_(UIApplicationWillResignActiveNotification);
  }
}

void DesktopLifecycle::minimizedChanged(bool minimized) {
  if (terminated_) return;
  if (minimized) {
    if (state_ == ApplicationState::Background) return;
    if (state_ == ApplicationState::Active) post_(UIApplicationWillResignActiveNotification);
    state_ = ApplicationState::Background;
    post_(UIApplicationDidEnterBackgroundNotification);
  } else if (state_ == ApplicationState::Background) {
    state_ = ApplicationState::Inactive;
    post_(UIApplicationWillEnterForegroundNotification);
  }
}

void DesktopLifecycle::memoryWarning() {
  if (!terminated_) post_(UIApplicationDidReceiveMemoryWarningNotification);
}

void DesktopLifecycle::terminate() {
  if (terminated_) return;
  // Set before posting, so a handler that calls back into this object posts nothing more.
  terminated_ = true;
  post_(UIApplicationWillTerminateNotification);
}

}  // namespace odl::gtk
