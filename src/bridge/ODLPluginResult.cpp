/*
 * Builds the answers to commands and writes their messages as JSON. The factories wrap their
 * argument in a Value and end in the one constructor, leaving the keep-callback flag false until a
 * setter changes it. Byte data stays raw inside the message until it is written. argumentsAsJSON
 * is a wrapper over appendArgumentsAsJSON, so both give the same text and fail alike.
 */
#include "bridge/ODLPluginResult.h"

#include <array>
#include <atomic>

#include "base/Base64.h"
#include "base/Json.h"
#include "base/Log.h"

namespace odl {
namespace {

// Atomic, so one thread can set it while others read it without a lock.
std::atomic<bool> gVerbose{false};

// Indexed by status number, so the order must follow ODLCommandStatus: entry 9, "Error", belongs
// to ODLCommandStatus_ERROR. A new status needs a new entry and a larger array size.
const std::array<std::string, 10>& statusMessages() {
  static const std::array<std::string, 10> messages = {
      "No result",     "OK",       "Class not found", "Illegal access", "Instantiation error",
      "Malformed url", "IO error", "Invalid action",  "JSON error",     "Error"};
  return messages;
}

}  // namespace

Value byteDataEnvelope(Bytes bytes) {
  // Kept as bytes: the JSON writer turns them into the envelope, encoding the Base64 text
  // straight into the statement for the page.
  return Value(std::move(bytes));
}

// A true result doesn't promise a "data" entry, since raw bytes pass too; test isBytes() before
// reading it. Nor is "data" checked to be Base64, or even a string.
bool isByteDataEnvelope(const Value& value) {
  if (value.isBytes()) return true;
  const Value* type = value.get("ODLType");
  return type != nullptr && type->isString() && type->asString() == "ArrayBuffer" &&
         value.get("data") != nullptr;
}

ODLPluginResult::ODLPluginResult(unsigned status, std::optional<Value> message)
    : status_(status), message_(std::move(message)) {}

ODLPluginResult ODLPluginResult::resultWithStatus(unsigned status) {
  return ODLPluginResult(status, std::nullopt);
}

ODLPluginResult ODLPluginResult::resultWithStatusMessageAsString(
    unsigned status, std::optional<std::string> message) {
  // An absent string gives a result without a message, written as null; an empty string is still a
  // message and is written as "".
  if (!message) return ODLPluginResult(status, std::nullopt);
  return ODLPluginResult(status, Value(std::move(*message)));
}

ODLPluginResult ODLPluginResult::resultWithStatusMessageAsArray(unsigned status, Array message) {
  return ODLPluginResult(status, Value(std::move(message)));
}

ODLPluginResult ODLPluginResult::resultWithStatusMessageAsInt(unsigned status,
                                                              std::int32_t message) {
  return ODLPluginResult(status, Value(static_cast<long long>(message)));
}

ODLPluginResult ODLPluginResult::resultWithStatusMessageAsNSInteger(unsigned status,
                                                                    std::int64_t message) {
  // std::int64_t is long on some platforms and long long on others; the cast gives Value the same
  // type on all of them.
  return ODLPluginResult(status, Value(static_cast<long long>(message)));
}

ODLPluginResult ODLPluginResult::resultWithStatusMessageAsNSUInteger(unsigned status,
                                                                     std::uint64_t message) {
  // Kept unsigned so that values from 2^63 up don't turn negative.
  return ODLPluginResult(status, Value(static_cast<unsigned long long>(message)));
}

ODLPluginResult ODLPluginResult::resultWithStatusMessageAsDouble(unsigned status, double message) {
  return ODLPluginResult(status, Value(message));
}

ODLPluginResult ODLPluginResult::resultWithStatusMessageAsBool(unsigned status, bool message) {
  return ODLPluginResult(status, Value(message));
}

ODLPluginResult ODLPluginResult::resultWithStatusMessageAsDictionary(unsigned status,
                                                                     Dictionary message) {
  return ODLPluginResult(status, Value(std::move(message)));
}

ODLPluginResult ODLPluginResult::resultWithStatusMessageAsArrayBuffer(unsigned status,
                                                                      Bytes message) {
  return ODLPluginResult(status, byteDataEnvelope(std::move(message)));
}

ODLPluginResult ODLPluginResult::resultWithStatusMessageAsMultipart(unsigned status,
                                                                    const Array& messages) {
  // The parts are copied because the caller's array is const. An empty array still gives a
  // MultiPart message, with an empty "messages" list.
  Array parts;
  parts.reserve(messages.size());
  for (const Value& part : messages) {
    parts.push_back(part);  // bytes are written as their envelope
  }
  return ODLPluginResult(status, Value(Dictionary{{"ODLType", Value("MultiPart")},
                                                  {"messages", Value(std::move(parts))}}));
}

ODLPluginResult ODLPluginResult::resultWithStatusMessageToErrorObject(unsigned status,
                                                                      std::int32_t code) {
  // Code 3 is written as {"code":3}.
  return ODLPluginResult(status, Value(Dictionary{{"code", Value(static_cast<long long>(code))}}));
}

std::optional<std::string> ODLPluginResult::argumentsAsJSON() const {
  std::string text;
  if (!appendArgumentsAsJSON(text)) return std::nullopt;
  return text;
}

bool ODLPluginResult::appendArgumentsAsJSON(std::string& out) const {
  // The compact text of a one-element array [message] without its brackets, which is the
  // compact text of the message itself: written directly so large messages are not copied.
  static const Value kNull;
  // No message and an explicit null both come out as null. Text already in `out` is kept: "f("
  // with message 5 becomes "f(5".
  const auto written = appendJson(out, message_ ? *message_ : kNull, false);
  if (!written) log("NSArray JSONString error: " + written.error().message);
  return written.has_value();
}

const std::string& ODLPluginResult::statusMessage(unsigned status) {
  // Static because a reference is returned. Status 10 and above, outside the table, share this
  // string.
  static const std::string unknown;
  const auto& messages = statusMessages();
  return status < messages.size() ? messages[status] : unknown;
}

// The flag belongs to the process and not to one result.
void ODLPluginResult::setVerbose(bool verbose) {
  gVerbose = verbose;
}

bool ODLPluginResult::isVerbose() {
  return gVerbose;
}

}  // namespace odl
