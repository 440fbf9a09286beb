#include "bridge/AnswerPayloads.h"

#include <set>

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

// What the strings of `value` from kSmallestSharedText on add up to.
std::size_t longStringBytes(const Value& value) {
  if (value.isString()) {
    const std::size_t size = value.asString().size();
    return size >= kSmallestSharedText ? size : 0;
  }
  std::size_t total = 0;
  if (value.isArray()) {
    for (const Value& element : value.asArray()) total += longStringBytes(element);
  } else if (value.isDictionary()) {
    for (const auto& [key, element] : value.asDictionary()) total += longStringBytes(element);
  }
  return total;
}

// One step of a JSON pointer: "~" and "/" in the name are written "~0" and "~1".
void appendPointerStep(std::string& pointer, std::string_view name) {
  pointer += '/';
  for (const char c : name) {
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer += c;
    }
  }
}

// Whether two keys of the dictionary read the same once ill-formed UTF-8 is mended, as the
// page reads them: the page's parser keeps the later value, which a string put in its place
// after parsing would override, so such a dictionary is written whole.
bool keysRepeatOnceMended(const Dictionary& dictionary) {
  std::set<std::string> keys;
  for (const auto& [key, element] : dictionary) {
    if (!keys.insert(toValidUtf8(key)).second) return true;
  }
  return false;
}

// A string left out of the text, and where it belongs.
struct LongString {
  std::string pointer;
  const std::string* text;
};

// Writes a message's text: a large ArrayBuffer (the message, or a part of a multipart
// message: the values the page turns into ArrayBuffers) becomes a payload of its own when the
// system gives the memory; when `keepLongStringsOut`, every string from kSmallestSharedText on
// is written as null and listed with its place.
class MessageText {
 public:
  MessageText(std::vector<SharedPayload>& payloads, bool keepLongStringsOut)
      : payloads_(payloads), keepLongStringsOut_(keepLongStringsOut) {}

  Expected<void> append(std::string& out, const Value& message) {
    std::string pointer;
    const Array* parts = multipartParts(message);
    if (!parts) return appendPart(out, message, pointer);
    out += "{\"ODLType\":\"MultiPart\",\"messages\":[";
    for (std::size_t i = 0; i < parts->size(); ++i) {
      if (i != 0) out += ',';
      pointer = "/messages/" + std::to_string(i);
      if (auto written = appendPart(out, (*parts)[i], pointer); !written) return written;
    }
    out += "]}";
    return succeeded();
  }

  const std::vector<LongString>& longStrings() const { return longStrings_; }

 private:
  // The multipart envelope as ODLPluginResult builds it: exactly "ODLType" and "messages".
  static const Array* multipartParts(const Value& message) {
    if (!message.isDictionary() || message.asDictionary().size() != 2) return nullptr;
    const Value* type = message.get("ODLType");
    const Value* parts = message.get("messages");
    if (!type || !type->isString() || type->asString() != "MultiPart" || !parts ||
        !parts->isArray()) {
      return nullptr;
    }
    return &parts->asArray();
  }

  Expected<void> appendPart(std::string& out, const Value& value, std::string& pointer) {
    if (value.isBytes() && value.asBytes().size() >= kSmallestSharedBytes) {
      const Bytes& bytes = value.asBytes();
      if (auto memory = SharedMemory::copyOf(bytes.data(), bytes.size())) {
        payloads_.push_back({newPayloadToken(), SharedPayload::Kind::Bytes, std::move(memory), {}});
        appendEnvelope(out, "ArrayBuffer", payloads_.back().token);
        return succeeded();
      }
    }
    return appendValue(out, value, pointer);
  }

  Expected<void> appendValue(std::string& out, const Value& value, std::string& pointer) {
    if (!keepLongStringsOut_ || longStringBytes(value) == 0 ||
        (value.isDictionary() && keysRepeatOnceMended(value.asDictionary()))) {
      return appendJson(out, value, false);
    }
    if (value.isString()) {
      longStrings_.push_back({pointer, &value.asString()});
      out += "null";
      return succeeded();
    }
    const std::size_t mark = pointer.size();
    if (value.isArray()) {
      out += '[';
      for (std::size_t i = 0; i < value.asArray().size(); ++i) {
        if (i != 0) out += ',';
        appendPointerStep(pointer, std::to_string(i));
        if (auto written = appendValue(out, value.asArray()[i], pointer); !written) return written;
        pointer.resize(mark);
      }
      out += ']';
      return succeeded();
    }
    out += '{';
    bool first = true;
    for (const auto& [key, element] : value.asDictionary()) {
      if (!first) out += ',';
      first = false;
      if (auto written = appendJson(out, Value(key), false); !written) return written;
      out += ':';
      appendPointerStep(pointer, key);
      if (auto written = appendValue(out, element, pointer); !written) return written;
      pointer.resize(mark);
    }
    out += '}';
    return succeeded();
  }

  std::vector<SharedPayload>& payloads_;
  const bool keepLongStringsOut_;
  std::vector<LongString> longStrings_;
};

// The message's text as a JSON payload: the text and its NUL, then each long string's UTF-8.
// The page's parser refuses ill-formed UTF-8 where the statement would have carried U+FFFD:
// the text and the strings are mended first, as statements are.
std::optional<SharedPayload> jsonPayload(std::string& text,
                                         const std::vector<LongString>& longStrings) {
  makeValidUtf8(text);
  std::vector<std::string> mended;
  mended.reserve(longStrings.size());  // the pieces point into it
  std::vector<std::string_view> pieces{text, std::string_view("", 1)};
  std::vector<SharedText> texts;
  std::uint64_t offset = text.size() + 1;
  for (const LongString& longString : longStrings) {
    std::string_view bytes = *longString.text;
    if (!isValidUtf8(bytes)) bytes = mended.emplace_back(toValidUtf8(bytes));
    pieces.push_back(bytes);
    texts.push_back({toValidUtf8(longString.pointer), offset, bytes.size()});
    offset += bytes.size();
  }
  auto memory = SharedMemory::copyOf(pieces);
  if (!memory) return std::nullopt;
  return SharedPayload{newPayloadToken(), SharedPayload::Kind::Json, std::move(memory),
                       std::move(texts)};
}

// Writes the message, large parts as payloads; `keepLongStringsOut` as in MessageText. False
// when the system gave no memory for a JSON payload that had to keep long strings out (the
// caller writes the message again without).
Expected<bool> appendMessage(std::string& out, const Value& message,
                             std::vector<SharedPayload>& payloads, bool keepLongStringsOut) {
  std::vector<SharedPayload> found;
  MessageText writer(found, keepLongStringsOut);
  std::string text;
  if (auto written = writer.append(text, message); !written) return fail(written.error());
  if (keepLongStringsOut || text.size() >= kSmallestSharedJson) {
    if (auto payload = jsonPayload(text, writer.longStrings())) {
      found.push_back(std::move(*payload));
      appendEnvelope(out, "JSON", found.back().token);
    } else if (keepLongStringsOut) {
      return false;
    } else {
      out += text;
    }
  } else {
    out += text;
  }
  for (auto& payload : found) payloads.push_back(std::move(payload));
  return true;
}

}  // namespace

Expected<void> appendMessageWithPayloads(std::string& out, const Value& message,
                                         std::vector<SharedPayload>& payloads) {
  if (longStringBytes(message) >= kSmallestSharedJson) {
    auto written = appendMessage(out, message, payloads, true);
    if (!written) return fail(written.error());
    if (*written) return succeeded();
  }
  auto written = appendMessage(out, message, payloads, false);
  if (!written) return fail(written.error());
  return succeeded();
}

}  // namespace odl
