#pragma once
// Localized strings tables (LANG.lproj/TABLE.strings): `"key" = "value";` pairs with C and
// C++ comments, backslash escapes (\n \t \r \" \\ \' and \UXXXX), in UTF-8 or in UTF-16
// with a byte order mark, as editors and build tools write them.

#include <optional>
#include <string>
#include <string_view>

namespace odl {

// Looks `key` up in the raw bytes of a .strings file. Nothing when the key has no entry;
// entries after a syntax error are not read.
std::optional<std::string> lookUpStringsEntry(std::string_view fileBytes, std::string_view key);

}  // namespace odl
