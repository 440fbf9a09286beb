/*
 * Keeps a process-wide table from plugin class names to page scripts. Static initialisers made by
 * the registration macro fill it through add, and the two lookups read it under the same mutex. A
 * script's text is fetched by calling its stored function at lookup.
 */
#include "bridge/ODLPageScripts.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace odl {
namespace {

struct Entry {
  std::string name;
  ODLPageScripts::Text text;
};

// A class may register several scripts; a multimap keeps them in the order they were added.
struct Registry {
  std::mutex mutex;
  std::multimap<std::string, Entry, std::less<>> byClass;
};

Registry& registry() {
  // Built on first use, so an add from another source file's static initialiser finds it ready.
  static Registry shared;
  return shared;
}

}  // namespace

bool ODLPageScripts::add(std::string_view className, std::string_view name, Text text) {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  shared.byClass.emplace(std::string(className), Entry{std::string(name), text});
  return true;
}

std::vector<PageScript> ODLPageScripts::forClasses(const std::vector<std::string>& classNames) {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  std::vector<PageScript> scripts;
  for (const auto& className : classNames) {
    const auto [first, last] = shared.byClass.equal_range(className);
    for (auto it = first; it != last; ++it) {
      const bool known = std::any_of(scripts.begin(), scripts.end(), [&](const PageScript& s) {
        return s.name == it->second.name;
      });
      // The result's name views the string inside the table, which stays valid because entries are
      // never removed.
      if (!known) scripts.push_back(PageScript{it->second.name, it->second.text()});
    }
  }
  return scripts;
}

std::optional<PageScript> ODLPageScripts::named(std::string_view name) {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  for (const auto& [className, entry] : shared.byClass) {
    if (entry.name == name) return PageScript{entry.name, entry.text()};
  }
  return std::nullopt;
}

}  // namespace odl
