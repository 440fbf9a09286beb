#pragma once
// `ondrel check APP_DIR`: launches an application folder the way the host does, on the
// simulated platform (no window, no network), and writes its effective configuration:
// preferences, the service-to-class map, start-up plugins, the web view engine, the start
// URL and the navigation and intent allow lists, followed by warnings (what works but is
// likely a mistake) and the problems found.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace odl {

// Exit statuses: 0 the application starts cleanly, 1 a fatal configuration error (its
// message goes to `err` and the process ends at once), an unusable bundle identifier, or
// problems listed in the report,
// 2 the folder cannot be used at all.
// `problems`, when given, receives the problems the report lists.
int checkApplication(const std::filesystem::path& appDir, std::ostream& out, std::ostream& err,
                     std::vector<std::string>* problems = nullptr);

}  // namespace odl
