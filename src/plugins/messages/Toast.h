#pragma once
// The toast plugin: `show` puts a short message in a box over the application for a time
// and reports its tap or its end; `hide` fades the current box out.

#include "bridge/ODLPlugin.h"

namespace odl {

class Toast : public ODLPlugin {
 public:
  Toast();

  void show(const ODLInvokedUrlCommand& command);
  void hide(const ODLInvokedUrlCommand& command);
};

}  // namespace odl
