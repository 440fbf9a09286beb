#pragma once
// The page-side scripts of plugins (the status bar's and keyboard's window.StatusBar and
// window.Keyboard, the toast's window.plugins.toast), compiled into the host. A plugin
// class names its script with ODL_REGISTER_PAGE_SCRIPT; the engines add the scripts of the
// classes an application maps to every page, and the app scheme serves each under its
// name, as it serves the bridge script, so an application ships none of them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace odl {

struct PageScript {
  std::string_view name;  // "screen-chrome.js": also its path on the app scheme
  std::string_view text;
};

class ODLPageScripts {
 public:
  using Text = std::string_view (*)();
  // Returns true so it can initialise a static. Several classes may share one script.
  static bool add(std::string_view className, std::string_view name, Text text);
  // The scripts of these classes, each once, in the order of the names.
  static std::vector<PageScript> forClasses(const std::vector<std::string>& classNames);
  // The script named `name`, or nothing.
  static std::optional<PageScript> named(std::string_view name);
};

}  // namespace odl

// Compiles `textFunction` (a std::string_view() made by odl_page_script in CMake) into the
// page script `name` of plugin class `Class`.
#define ODL_REGISTER_PAGE_SCRIPT(Class, name, textFunction)    \
  namespace {                                                  \
  [[maybe_unused]] const bool odlPageScript_##Class =          \
      ::odl::ODLPageScripts::add(#Class, name, &textFunction); \
  }
