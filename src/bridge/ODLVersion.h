#pragma once
// The framework version, 7.1.1: logged at start-up and reported to the page by the device
// plugin.

#include <string>

namespace odl {

inline constexpr int ODLVersionMajor = 7;
inline constexpr int ODLVersionMinor = 1;
inline constexpr int ODLVersionPatch = 1;
// "7.1.1"
std::string ondrelVersionString();

}  // namespace odl
