#pragma once
// The application state of a desktop window, turned into the application notifications a
// phone application receives: the window gaining focus makes the application active,
// losing it makes it resign active, minimising sends it to the background and restoring
// brings it back to the foreground; quitting terminates it. Transitions keep the phone's
// order: resign active before entering the background, enter the foreground before
// becoming active. No GTK here: the window's signals feed it.

#include <functional>
#include <string>

#include "platform/Application.h"

namespace odl::gtk {

class DesktopLifecycle {
 public:
  using Post = std::function<void(const std::string& notificationName)>;
  explicit DesktopLifecycle(Post post) : post_(std::move(post)) {}

  void focusChanged(bool focused);
  void minimizedChanged(bool minimized);
  void memoryWarning();
  // Posts the termination notification once.
  void terminate();

  ApplicationState state() const { return state_; }
  bool terminated() const { return terminated_; }

 private:
  Post post_;
  ApplicationState state_ = ApplicationState::Inactive;
  bool terminated_ = false;
};

}  // namespace odl::gtk
