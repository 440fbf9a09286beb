#pragma once
// What users of a packaged application (`ondrel bundle`) may do: its launcher runs
// `ondrel run --packaged`, and such a run refuses the development options (WebDriver
// automation, unattended answers) and gives no inspector, unless the application opts in
// with the config.xml preference "AllowDevelopmentOptions".

#include <string>
#include <vector>

#include "platform/Bundle.h"

namespace odl {

inline constexpr const char* kAllowDevelopmentOptionsKey = "AllowDevelopmentOptions";

// Whether the application's config.xml sets "AllowDevelopmentOptions" to true.
bool allowsDevelopmentOptions(const Bundle& bundle);

// The message for a packaged run given development options (`given`, e.g. "--automation").
std::string developmentOptionsRefusal(const std::vector<std::string>& given);

}  // namespace odl
