#include "plugins/file/ODLFileTransferRequest.h"

#include <cmath>

#include "base/Base64.h"
#include "base/Log.h"

namespace odl {

std::optional<std::string> stringValueOf(const Value& value) {
  if (value.isString()) return value.asString();
  if (value.kind() == Value::Kind::Int) return std::to_string(value.asInt());
  if (value.kind() == Value::Kind::UInt) return std::to_string(value.asUInt());
  if (value.kind() == Value::Kind::Double) {
    const double number = value.asDouble();
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
      return std::to_string(static_cast<long long>(number));
    }
    return strprintf("%.15g", number);
  }
  return std::nullopt;
}

void applyRequestHeaders(const Dictionary& headers, http::Headers& request) {
  for (const auto& [name, raw] : headers) {
    const Value value = raw.isNull() ? Value("null") : raw;
    request.remove(name);
    const Array values = value.isArray() ? value.asArray() : Array{value};
    for (const auto& element : values) {
      if (auto text = stringValueOf(element)) request.add(name, *text);
    }
  }
}

MultipartParts multipartParts(const Dictionary& params, const std::string& fileKey,
                              const std::string& fileName, const std::string& mimeType,
                              std::uint64_t fileLength) {
  const std::string boundary = kFileTransferBoundary;
  MultipartParts parts;
  for (const auto& [key, value] : params) {
    if (value.isNull() || key == "__cookie") continue;
    const auto text = stringValueOf(value);
    if (!text) continue;
    parts.before += "--" + boundary + "\r\n";
    parts.before += "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n";
    parts.before += *text;
    parts.before += "\r\n";
  }
  parts.before += "--" + boundary + "\r\n";
  parts.before +=
      "Content-Disposition: form-data; name=\"" + fileKey + "\"; filename=\"" + fileName + "\"\r\n";
  if (!mimeType.empty()) parts.before += "Content-Type: " + mimeType + "\r\n";
  parts.before += "Content-Length: " + std::to_string(fileLength) + "\r\n\r\n";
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
