#pragma once
// UTF-8 validation and repair: well-formed sequences only (no overlong forms, no
// surrogates, nothing above U+10FFFF). Repair replaces each maximal ill-formed subpart with
// U+FFFD, the lossy conversion every text bound for the page or the log goes through.
// Encoding: one code point, and ISO Latin-1 text, as UTF-8.

#include <cstddef>
#include <cstdint>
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

// Appends the code point as UTF-8 (1 to 4 bytes). The caller passes a scalar value
// (at most U+10FFFF, no surrogate).
void appendUtf8(std::string& out, std::uint32_t codePoint);
// ISO Latin-1 bytes as UTF-8: every byte is the code point of the same value, so any
// byte sequence converts.
std::string latin1ToUtf8(const Bytes& bytes);

}  // namespace odl
