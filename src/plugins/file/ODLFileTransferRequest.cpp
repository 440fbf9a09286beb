/*
 * Prepares the parts of a transfer request that come from plain values: header fields, the text
 * around the file in a multipart body, and the bytes of a base64 data URL. Header values and form
 * values both become text through stringValueOf, so a number looks the same in either place.
 * checkRequestHeaders and applyRequestHeaders are separate steps: the second does no checking, so
 * a caller that needs valid names and values has to run the first one before it. Nothing is kept
 * between calls.
 */
#include "plugins/file/ODLFileTransferRequest.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/Base64.h"
#include "base/Log.h"

namespace odl {

std::optional<std::string> stringValueOf(const Value& value) {
  if (value.isString()) return value.asString();
  if (value.isBool()) return std::string(value.asBool() ? "true" : "false");
  if (value.kind() == Value::Kind::Int) return std::to_string(value.asInt());
  if (value.kind() == Value::Kind::UInt) return std::to_string(value.asUInt());
  if (value.kind() == Value::Kind::Double) {
    const double number = value.asDouble();
    // A whole double prints as an integer, so 3.0 becomes "3". The bound of 1e15 also keeps the
    // cast to long long in range, and the isfinite test keeps infinities and NaN away from it.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
      return std::to_string(static_cast<long long>(number));
    }
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 comes out as "0.3".
    return strprintf("%.15g", number);
  }
  return std::nullopt;
}

void applyRequestHeaders(const Dictionary& headers, http::Headers& request) {
  for (const auto& [name, raw] : headers) {
    const Value value = raw.isNull() ? Value("null") : raw;
    // Removal comes before the loop because the loop adds: the list ["a", "b"] gives two fields of
    // one name, while an empty list just leaves the field removed.
    request.remove(name);
    const Array values = value.isArray() ? value.asArray() : Array{value};
    for (const auto& element : values) {
      if (auto text = stringValueOf(element)) request.add(name, *text);
    }
  }
}

namespace {

bool hasLineBreakOrNul(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; a view made from the literal alone
  // would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool isTokenCharacter(unsigned char c) {
  return std::isalnum(c) != 0 ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// `text` inside a quoted string of a part head: quotes and backslashes escaped.
std::optional<std::string> quotedFormText(std::string_view text) {
  if (hasLineBreakOrNul(text)) return std::nullopt;
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

Expected<void> checkRequestHeaders(const Dictionary& headers) {
  for (const auto& [name, value] : headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
          return isTokenCharacter(static_cast<unsigned char>(c));
        })) {
      return fail("Invalid header name");
    }
    // A null value yields no text here and passes; the "null" that applyRequestHeaders puts in its
    // place holds no line break either.
    const Array values = value.isArray() ? value.asArray() : Array{value};
    for (const auto& element : values) {
      const auto text = stringValueOf(element);
      if (text && hasLineBreakOrNul(*text)) return fail("Invalid value for header " + name);
    }
  }
  return succeeded();
}

Expected<MultipartParts> multipartParts(const Dictionary& params, const std::string& fileKey,
                                        const std::string& fileName, const std::string& mimeType,
                                        std::uint64_t fileLength) {
  const std::string boundary = kFileTransferBoundary;
  MultipartParts parts;
  for (const auto& [key, value] : params) {
    if (value.isNull() || key == "__cookie") continue;
    const auto text = stringValueOf(value);
    if (!text) continue;
    const auto name = quotedFormText(key);
    if (!name) return fail("Invalid form field name");
    parts.before += "--" + boundary + "\r\n";
    parts.before += "Content-Disposition: form-data; name=\"" + *name + "\"\r\n\r\n";
    parts.before += *text;
    parts.before += "\r\n";
  }
  const auto key = quotedFormText(fileKey);
  const auto name = quotedFormText(fileName);
  if (!key || !name) return fail("Invalid file key or file name");
  if (hasLineBreakOrNul(mimeType)) return fail("Invalid MIME type");
  parts.before += "--" + boundary + "\r\n";
  parts.before +=
      "Content-Disposition: form-data; name=\"" + *key + "\"; filename=\"" + *name + "\"\r\n";
  if (!mimeType.empty()) parts.before += "Content-Type: " + mimeType + "\r\n";
  parts.before += "Content-Length: " + std::to_string(fileLength) + "\r\n\r\n";
  // The leading line break ends the file's bytes, which are sent as they are. The whole body is
  // therefore before.size() + fileLength + after.size() bytes long.
  parts.after = "\r\n--" + boundary + "--\r\n";
  return parts;
}

bool isBase64DataURL(std::string_view source) {
  return source.starts_with("data:") && source.find("base64") != std::string_view::npos;
}

DataURLResult decodeBase64DataURL(std::string_view source, Bytes& out) {
  const auto comma = source.find(',');
  if (comma == std::string_view::npos) return DataURLResult::NoComma;
  std::string text;
  for (const char ch : source.substr(comma + 1)) {
    const bool inAlphabet = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                            (ch >= '0' && ch <= '9') || ch == '+' || ch == '/' || ch == '=';
    if (inAlphabet) text += ch;
  }
  // Nothing left to decode, as in "data:;base64,", is a success with empty bytes and does not
  // reach base64Decode. On NoComma and Undecodable, `out` keeps its old content.
  if (text.empty()) {
    out.clear();
    return DataURLResult::Bytes;
  }
  auto decoded = base64Decode(text);
  if (!decoded) return DataURLResult::Undecodable;
  out = std::move(*decoded);
  return DataURLResult::Bytes;
}

}  // namespace odl
