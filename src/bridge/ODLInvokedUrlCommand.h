#pragma once
// One call made by the web content: callback identifier (may be absent), service name,
// action name and arguments. Top-level byte-data envelopes among the arguments are decoded
// into raw bytes at construction.

#include <memory>
#include <optional>
#include <string>

#include "base/Expected.h"
#include "base/Value.h"

namespace odl {

// The domain of a refused command array's error.
inline constexpr const char* kCommandErrorDomain = "command";

class ODLInvokedUrlCommand {
 public:
  ODLInvokedUrlCommand(Array arguments, std::optional<std::string> callbackId,
                       std::string className, std::string methodName);

  // Builds a command from a command array [callbackId|null, service, action, [args]].
  // A value that is not such an array (fewer than four elements, a callback identifier
  // that is neither a string nor null, non-string names, a non-array argument list) or
  // whose arguments hold a byte-data envelope that does not decode fails with the reason
  // as its message; the caller refuses the command.
  [[nodiscard]] static Expected<ODLInvokedUrlCommand> commandFromJson(const Value& commandArray);

  const Array& arguments() const { return arguments_; }
  const std::optional<std::string>& callbackId() const { return callbackId_; }
  const std::string& className() const { return className_; }
  const std::string& methodName() const { return methodName_; }

  // The argument at `index`, or `defaultValue` when out of range or JSON null; with a
  // kind, a value of another kind also gives the default (Int, UInt and Double all count
  // as numbers, like one number class; booleans are not numbers). Never fails.
  Value argumentAtIndex(std::size_t index, const Value& defaultValue = Value(),
                        std::optional<Value::Kind> kind = std::nullopt) const;
  // Convenience readers built on argumentAtIndex (numbers accept Int, UInt and Double).
  std::optional<std::string> stringArgument(std::size_t index) const;
  std::optional<double> numberArgument(std::size_t index) const;
  std::optional<bool> boolArgument(std::size_t index) const;
  std::optional<Dictionary> dictionaryArgument(std::size_t index) const;
  std::optional<Array> arrayArgument(std::size_t index) const;

 private:
  struct AlreadyDecoded {};
  ODLInvokedUrlCommand(AlreadyDecoded, Array arguments, std::optional<std::string> callbackId,
                       std::string className, std::string methodName);
  // Replaces every top-level byte-data envelope by its bytes. An envelope whose "data" is
  // not base64 text stays as it is; the index of the first such envelope is returned.
  static std::optional<std::size_t> decodeByteEnvelopes(Array& arguments);
  Array arguments_;
  std::optional<std::string> callbackId_;
  std::string className_;
  std::string methodName_;
};

}  // namespace odl
