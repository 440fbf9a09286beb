#pragma once
// Typed access to the preferences dictionary (the "settings" read from config.xml). Keys
// are stored lower-cased and looked up in any letter case.

#include <optional>
#include <string>
#include <string_view>

#include "base/Value.h"

namespace odl {

// The stored form of a preference name: lower-cased (ASCII letters).
std::string preferenceKey(std::string_view name);

// The value stored under `key` (any letter case), or nullptr.
const Value* ondrelSettingForKey(const Dictionary& settings, std::string_view key);

// "true"/"1" (any letter case) or the number 1 read as true, "false"/"0" or 0 as false;
// anything else gives `defaultValue`. A missing key is logged and gives `defaultValue`.
bool ondrelBoolSettingForKey(const Dictionary& settings, std::string_view key, bool defaultValue);

// The value when it is text; nothing for a missing key or another kind of value.
std::optional<std::string> ondrelStringSettingForKey(const Dictionary& settings,
                                                     std::string_view key);

// The value read as a single-precision number and widened: for text, the decimal number
// at its start after optional white space, or 0 when it does not start with one. A
// missing key (or a value that is neither text nor number) gives `defaultValue`.
double ondrelFloatSettingForKey(const Dictionary& settings, std::string_view key,
                                double defaultValue);

// The platform's plain reading of text as a boolean: after optional white space, a sign
// and leading zeros, true when the text begins with y, t (either case) or a digit 1 to 9.
// Booleans are themselves, numbers are true when not 0. (The "PlainBoolean" preferences.)
bool plainBoolValue(const Value& value);

// Stores `value` under the lower-cased `key`, replacing an earlier value.
void setOndrelSetting(Dictionary& settings, Value value, std::string_view key);

}  // namespace odl
