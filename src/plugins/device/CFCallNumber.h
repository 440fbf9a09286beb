#pragma once
// The telephone plugin: dials a number by opening a tel: URL with the application that
// handles it, and tells whether the device has such an application.

#include <optional>
#include <string>

#include "bridge/ODLPlugin.h"

namespace odl {

class CFCallNumber : public ODLPlugin {
 public:
  CFCallNumber();

  void callNumber(const ODLInvokedUrlCommand& command);
  void isCallSupported(const ODLInvokedUrlCommand& command);
  // True when a tel: URL can be opened.
  static bool available();
  // The tel: URL for a number: percent-escaped, prefixed with "tel:" unless it already
  // starts with it. Nothing when the result is not a URL.
  static std::optional<std::string> telephoneURLFor(const std::string& number);
};

}  // namespace odl
