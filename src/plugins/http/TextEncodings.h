#pragma once
// The text encodings response bodies are decoded with, numbered as the platform's string
// encodings: UTF-8 (4), Windows-1252 (12), ISO-8859-1 (5), ISO-8859-2 (9), ASCII (1) and
// UTF-16 (10). Decoding yields UTF-8 text or nothing when the bytes are not valid in the
// encoding.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Value.h"

namespace odl {

enum class TextEncoding : int {
  Invalid = 0,
  ASCII = 1,
  UTF8 = 4,
  ISOLatin1 = 5,
  ISOLatin2 = 9,
  Unicode = 10,  // UTF-16, big-endian unless a byte-order mark says otherwise
  WindowsCP1252 = 12,
};

// The candidates tried, in order, when a response names no charset.
const std::vector<TextEncoding>& candidateTextEncodings();

// The encoding an IANA charset name stands for; Invalid when it names none of the candidates.
TextEncoding textEncodingForCharset(std::string_view charset);

// The bytes as UTF-8 text, or nothing when they are not valid in `encoding`.
std::optional<std::string> decodeText(const Bytes& bytes, TextEncoding encoding);

}  // namespace odl
