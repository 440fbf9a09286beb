#pragma once
// How a host driven by WebDriver tells `ondrel webdriver` which navigations it refused
// (WebKit answers a refused navigation to the driver as a success). The front starts the
// driver with this variable naming a file in a folder only the user can read; every host
// the driver starts inherits it and appends one line per refusal.

#include <string>
#include <string_view>

namespace odl::gtk {

inline constexpr const char* kAutomationReportVariable = "ONDREL_AUTOMATION_REPORT";

// One refusal: the automation session's id and the refused URL, tab-separated.
inline std::string automationRefusalLine(std::string_view sessionId, std::string_view url) {
  std::string line(sessionId);
  line += '\t';
  line += url;
  line += '\n';
  return line;
}

}  // namespace odl::gtk
