#pragma once
// UTF-8 validation: well-formed sequences only (no overlong forms, no surrogates, nothing
// above U+10FFFF).

#include "base/Value.h"

namespace odl {

bool isValidUtf8(const Bytes& bytes);

}  // namespace odl
