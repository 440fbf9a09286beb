#pragma once
// The toast plugin: `show` puts a short message in a box over the application for a time
// and reports its tap or its end; `hide` fades the current box out.

#include <memory>

#include "bridge/ODLPlugin.h"

namespace odl {

class ToastPresenter;

class Toast : public ODLPlugin {
 public:
  Toast();

  void show(const ODLInvokedUrlCommand& command);
  void hide(const ODLInvokedUrlCommand& command);

 private:
  // The plugin's toast state: the box shown last, its timer and its callback.
  std::shared_ptr<ToastPresenter> presenter_;
};

}  // namespace odl
