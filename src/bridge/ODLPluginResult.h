#pragma once
// One answer to a command: status, optional message, keep-callback flag and an attached
// object that is never sent.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/Value.h"

namespace odl {

enum ODLCommandStatus : unsigned {
  ODLCommandStatus_NO_RESULT = 0,
  ODLCommandStatus_OK = 1,
  ODLCommandStatus_CLASS_NOT_FOUND_EXCEPTION = 2,
  ODLCommandStatus_ILLEGAL_ACCESS_EXCEPTION = 3,
  ODLCommandStatus_INSTANTIATION_EXCEPTION = 4,
  ODLCommandStatus_MALFORMED_URL_EXCEPTION = 5,
  ODLCommandStatus_IO_EXCEPTION = 6,
  ODLCommandStatus_INVALID_ACTION = 7,
  ODLCommandStatus_JSON_EXCEPTION = 8,
  ODLCommandStatus_ERROR = 9,
};

class ODLPluginResult {
 public:
  ODLPluginResult() = default;  // status 0, no message
  ODLPluginResult(unsigned status, std::optional<Value> message);

  static ODLPluginResult resultWithStatus(unsigned status);
  static ODLPluginResult resultWithStatusMessageAsString(unsigned status,
                                                         std::optional<std::string> message);
  static ODLPluginResult resultWithStatusMessageAsArray(unsigned status, Array message);
  static ODLPluginResult resultWithStatusMessageAsInt(unsigned status, std::int32_t message);
  static ODLPluginResult resultWithStatusMessageAsNSInteger(unsigned status, std::int64_t message);
  static ODLPluginResult resultWithStatusMessageAsNSUInteger(unsigned status,
                                                             std::uint64_t message);
  static ODLPluginResult resultWithStatusMessageAsDouble(unsigned status, double message);
  static ODLPluginResult resultWithStatusMessageAsBool(unsigned status, bool message);
  static ODLPluginResult resultWithStatusMessageAsDictionary(unsigned status, Dictionary message);
  static ODLPluginResult resultWithStatusMessageAsArrayBuffer(unsigned status, Bytes message);
  static ODLPluginResult resultWithStatusMessageAsMultipart(unsigned status, const Array& messages);
  static ODLPluginResult resultWithStatusMessageToErrorObject(unsigned status, std::int32_t code);

  unsigned status() const { return status_; }
  const std::optional<Value>& message() const { return message_; }
  bool keepCallback() const { return keepCallback_; }
  void setKeepCallbackAsBool(bool keep) { keepCallback_ = keep; }
  void setKeepCallback(bool keep) { keepCallback_ = keep; }
  const std::any& associatedObject() const { return associatedObject_; }
  void setAssociatedObject(std::any object) { associatedObject_ = std::move(object); }

  // Compact JSON text of the message ("null" when absent); nothing when it cannot be
  // serialised (e.g. a non-finite double), after the serialiser's log line.
  std::optional<std::string> argumentsAsJSON() const;
  // The same text appended to `out` (left as it was on failure, with the same log line).
  bool appendArgumentsAsJSON(std::string& out) const;

  // The process-wide status message table ("No result", "OK", ...).
  static const std::string& statusMessage(unsigned status);
  static void setVerbose(bool verbose);
  static bool isVerbose();

 private:
  unsigned status_ = ODLCommandStatus_NO_RESULT;
  std::optional<Value> message_;
  bool keepCallback_ = false;
  std::any associatedObject_;
};

// Byte-data envelopes. Bytes for the page stay bytes in the value; the JSON writer writes
// them as the envelope {"ODLType": "ArrayBuffer", "data": "<Base64>"}.
Value byteDataEnvelope(Bytes bytes);
// Bytes, or the envelope as the page sends it: a dictionary whose "ODLType" is
// "ArrayBuffer" and that has "data".
bool isByteDataEnvelope(const Value& value);

}  // namespace odl
