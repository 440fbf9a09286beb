#pragma once
// Checks an application's config.xml against what the host reads: every preference name
// and value against the preference table (bridge/ODLPreferenceTable.h), every feature's
// params and class against the class registry, with "did you mean" for misspellings.
// `ondrel check` lists the findings, `ondrel run` prints the problems before it starts and
// `ondrel bundle` refuses an application that has any.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace odl {

class Bundle;

struct ConfigurationFindings {
  // Why the file cannot be used at all: missing, unreadable or not well-formed XML
  // ("config.xml parse error line 3 col 5: mismatched tag").
  std::optional<std::string> fatal;
  // Mistakes: a value the reader does not understand, a misspelled name, a feature that
  // maps no class or a class this build does not have.
  std::vector<std::string> problems;
  // What may be right but the host does not read (a preference of another platform).
  std::vector<std::string> warnings;
};

// `bundle` resolves class names qualified by the application's executable name.
ConfigurationFindings checkConfiguration(const std::filesystem::path& configFile,
                                         const Bundle& bundle);

}  // namespace odl
