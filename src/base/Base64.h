#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks). The decoder accepts
// nothing outside the alphabet (line breaks included) and reports failure instead.

#include <optional>
#include <string>
#include <string_view>

#include "base/Value.h"

namespace odl {

std::string base64Encode(const std::uint8_t* data, std::size_t size);
// Appends the encoding to `out` (large byte answers go straight into their statement).
void base64EncodeAppend(std::string& out, const std::uint8_t* data, std::size_t size);
// The length of the encoding of `size` bytes.
std::size_t base64EncodedSize(std::size_t size);
inline std::string base64Encode(const Bytes& bytes) {
  return base64Encode(bytes.data(), bytes.size());
}
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace odl
