#include "bridge/AnswerPayloads.h"

#include "base/Json.h"
#include "base/Utf8.h"

namespace odl {
namespace {

void appendEnvelope(std::string& out, const char* type, const std::string& token) {
  out += "{\"ODLType\":\"";
  out += type;
  out += "\",\"transfer\":\"";
  out += token;
  out += "\"}";
}

// A value the page turns into an ArrayBuffer: as a payload when it is large enough and the
// system gives the memory, else inline.
Expected<void> appendPart(std::string& out, const Value& value,
                          std::vector<SharedPayload>& payloads) {
  if (value.isBytes() && value.asBytes().size() >= kSmallestSharedBytes) {
    const Bytes& bytes = value.asBytes();
    if (auto memory = SharedMemory::copyOf(bytes.data(), bytes.size())) {
      payloads.push_back({newPayloadToken(), SharedPayload::Kind::Bytes, std::move(memory)});
      appendEnvelope(out, "ArrayBuffer", payloads.back().token);
      return succeeded();
    }
  }
  return appendJson(out, value, false);
}

// The multipart envelope as ODLPluginResult builds it: exactly "ODLType" and "messages".
const Array* multipartParts(const Value& message) {
  if (!message.isDictionary() || message.asDictionary().size() != 2) return nullptr;
  const Value* type = message.get("ODLType");
  const Value* parts = message.get("messages");
  if (!type || !type->isString() || type->asString() != "MultiPart" || !parts ||
      !parts->isArray()) {
    return nullptr;
  }
  return &parts->asArray();
}

Expected<void> appendWithSharedBytes(std::string& out, const Value& message,
                                     std::vector<SharedPayload>& payloads) {
  const Array* parts = multipartParts(message);
  if (!parts) return appendPart(out, message, payloads);
  out += "{\"ODLType\":\"MultiPart\",\"messages\":[";
  for (std::size_t i = 0; i < parts->size(); ++i) {
    if (i != 0) out += ',';
    if (auto written = appendPart(out, (*parts)[i], payloads); !written) return written;
  }
  out += "]}";
  return succeeded();
}

}  // namespace

Expected<void> appendMessageWithPayloads(std::string& out, const Value& message,
                                         std::vector<SharedPayload>& payloads) {
  std::vector<SharedPayload> found;
  std::string text;
  if (auto written = appendWithSharedBytes(text, message, found); !written) return written;
  if (text.size() >= kSmallestSharedJson) {
    // The page's parser refuses ill-formed UTF-8 where the statement would have carried
    // U+FFFD: the text is mended first, as statements are.
    makeValidUtf8(text);
    if (auto memory = SharedMemory::copyOf(reinterpret_cast<const std::uint8_t*>(text.data()),
                                           text.size(), true)) {
      found.push_back({newPayloadToken(), SharedPayload::Kind::Json, std::move(memory)});
      appendEnvelope(out, "JSON", found.back().token);
      for (auto& payload : found) payloads.push_back(std::move(payload));
      return succeeded();
    }
  }
  out += text;
  for (auto& payload : found) payloads.push_back(std::move(payload));
  return succeeded();
}

}  // namespace odl
