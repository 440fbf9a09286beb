/*
 * Checks an address in two halves split at the last "@", with byte-wise rules for each half that
 * rely on the whole text having been validated as UTF-8 first.
 */
#include "platform/MailComposer.h"

#include <algorithm>

#include "base/Utf8.h"

namespace odl {
namespace {

bool isAsciiAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isLocalPart(std::string_view local) {
  if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
      local.front() == '-' || local.find("..") != std::string_view::npos) {
    return false;
  }
  for (const unsigned char c : local) {
    // Bytes from 0x80 up pass unexamined, since isMailAddress has already checked the encoding.
    if (!isAsciiAlnum(c) && c < 0x80 &&
        std::string_view(".!#$*+/=^_~-").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool isDomain(std::string_view domain) {
  if (domain.empty() || domain.size() > 253) return false;
  std::size_t start = 0;
  // The <= lets a trailing dot yield one more, empty label: "a." has size 2, so start becomes 2
  // and the label there is rejected.
  while (start <= domain.size()) {
    const auto end = std::min(domain.find('.', start), domain.size());
    const std::string_view label = domain.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (const unsigned char c : label) {
      if (!isAsciiAlnum(c) && c < 0x80 && c != '-') return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

bool isMailAddress(std::string_view text) {
  if (!isValidUtf8(text)) return false;
  // An earlier "@" stays in the local part, whose character set refuses it.
  const auto at = text.rfind('@');
  if (at == std::string_view::npos) return false;
  return isLocalPart(text.substr(0, at)) && isDomain(text.substr(at + 1));
}

}  // namespace odl
