#pragma once
// The statements that tell the page the keyboard came up (with its height) or went away.

#include <string>
#include <utility>

namespace odl {

// The height as the platform writes a double: shortest form, no trailing ".0" (291,
// 291.5).
std::string keyboardHeightText(double height);
// The two statements for the keyboard coming up, in the order they are evaluated.
std::pair<std::string, std::string> keyboardWillShowStatements(double height);
std::pair<std::string, std::string> keyboardWillHideStatements();

}  // namespace odl
