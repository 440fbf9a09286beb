#pragma once
// UTF-8 validation and repair: well-formed sequences only (no overlong forms, no
// surrogates, nothing above U+10FFFF). Repair replaces each maximal ill-formed subpart with
// U+FFFD, the lossy conversion every text bound for the page or the log goes through.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/Value.h"

namespace odl {

bool isValidUtf8(const Bytes& bytes);
bool isValidUtf8(std::string_view text);
// Length in bytes of the well-formed prefix of the text (its whole size when valid).
std::size_t validUtf8PrefixLength(std::string_view text);
// The text with every ill-formed subpart replaced by U+FFFD; valid text is returned as is.
std::string toValidUtf8(std::string_view text);
// Repairs the string in place; returns whether anything was replaced.
bool makeValidUtf8(std::string& text);

}  // namespace odl
