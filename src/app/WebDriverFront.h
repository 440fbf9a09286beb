#pragma once
// What `ondrel webdriver` changes in the W3C WebDriver traffic it relays to WebKit's own
// driver (WebKitWebDriver). The driver compares a requested browserName with the one name
// the host reports (the application's display name) and needs to be told which program to
// start; the front accepts the names a client of this host is likely to ask for and fills
// in the program. WebKit also answers a navigation the host refused as a success; the
// host notes each refusal, and the front turns the answer into an error.

#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"

namespace odl {

struct WebDriverSessionDefaults {
  std::string displayName;        // the name the host reports as its browserName
  std::string binary;             // the ondrel executable
  std::vector<std::string> args;  // `run APP_DIR --automation ...`
};

// The browser names a session may ask for: the application's display name, "ondrel" and
// the name WebKitGTK's WebDriver clients ask for by default ("MiniBrowser"), in any letter
// case.
[[nodiscard]] bool isAcceptedBrowserName(std::string_view requested,
                                         const WebDriverSessionDefaults& defaults);

// The body of a New Session request as the driver must see it: every accepted browserName
// becomes the display name, and the host is named as the program to start unless the
// request names one. A body that is not a JSON object is an error.
[[nodiscard]] Expected<std::string> prepareNewSession(std::string_view body,
                                                      const WebDriverSessionDefaults& defaults);

// Whether `report` (gtk::automationRefusalLine lines written while a Navigate To of `sessionId` to
// `requestedURL` was in flight) holds that navigation's refusal.
[[nodiscard]] bool reportsRefusal(std::string_view report, std::string_view sessionId,
                                  std::string_view requestedURL);

// A W3C error answer: {"value": {"error", "message", "stacktrace"}}.
std::string webDriverErrorAnswer(std::string_view error, std::string_view message);

// The W3C error answer ("invalid argument") for a navigation the allow lists refused.
std::string refusedNavigationAnswer(std::string_view url);

}  // namespace odl
