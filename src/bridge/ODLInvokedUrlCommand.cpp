/*
 * Holds one call from the page and hands its arguments out by position and kind. The public
 * constructor takes ready parts and accepts a byte envelope it can't decode, logging it, while
 * commandFromJson checks a raw array and refuses the whole command for the same fault. Both decode
 * envelopes before the object can be read, so a reader meets raw bytes instead of Base64 text. The
 * typed readers go through argumentAtIndex and give nothing for an argument that is absent, null
 * or of another kind.
 */
#include "bridge/ODLInvokedUrlCommand.h"

#include "base/Base64.h"
#include "base/Log.h"
#include "bridge/ODLPluginResult.h"

namespace odl {
namespace {

// The three number kinds stand for each other here, so a stored Int 3 satisfies a request for
// Double. Other kinds must match exactly.
bool sameKind(const Value& value, Value::Kind kind) {
  const bool wantsNumber =
      kind == Value::Kind::Int || kind == Value::Kind::UInt || kind == Value::Kind::Double;
  return wantsNumber ? value.isNumber() : value.kind() == kind;
}

}  // namespace

ODLInvokedUrlCommand::ODLInvokedUrlCommand(Array arguments, std::optional<std::string> callbackId,
                                           std::string className, std::string methodName)
    : arguments_(std::move(arguments)),
      callbackId_(std::move(callbackId)),
      className_(std::move(className)),
      methodName_(std::move(methodName)) {
  // Just the first bad index is logged, and the command is still built with that argument left as
  // its envelope.
  if (const auto invalid = decodeByteEnvelopes(arguments_)) {
    log(
        strprintf("ERROR: Argument %zu of command '%s.%s' is an ArrayBuffer envelope whose "
                  "data is not base64; it is left undecoded.",
                  *invalid, className_.c_str(), methodName_.c_str()));
  }
}

// The tag selects this overload so that commandFromJson, which has already decoded the arguments,
// doesn't send them through decoding and its log line again.
ODLInvokedUrlCommand::ODLInvokedUrlCommand(AlreadyDecoded, Array arguments,
                                           std::optional<std::string> callbackId,
                                           std::string className, std::string methodName)
    : arguments_(std::move(arguments)),
      callbackId_(std::move(callbackId)),
      className_(std::move(className)),
      methodName_(std::move(methodName)) {}

Expected<ODLInvokedUrlCommand> ODLInvokedUrlCommand::commandFromJson(const Value& commandArray) {
  const auto refuse = [](std::string reason) -> Expected<ODLInvokedUrlCommand> {
    return fail(kCommandErrorDomain, 0, std::move(reason));
  };
  if (!commandArray.isArray()) return refuse("the command is not an array");
  const Array& elements = commandArray.asArray();
  // This must come before elements 0 to 3 are indexed below. Elements after the fourth are
  // ignored.
  if (elements.size() < 4) {
    return refuse("the command array has fewer than four elements");
  }
  if (!elements[0].isNull() && !elements[0].isString()) {
    return refuse("the callback id is neither a string nor null");
  }
  if (!elements[1].isString() || !elements[2].isString()) {
    return refuse("the service or action name is not a string");
  }
  if (!elements[3].isArray()) return refuse("the argument list is not an array");

  // A copy, because decoding replaces elements in place and the caller's array is const.
  Array arguments = elements[3].asArray();
  if (const auto invalid = decodeByteEnvelopes(arguments)) {
    return refuse(
        strprintf("argument %zu is an ArrayBuffer envelope whose data is not base64", *invalid));
  }
  // A null identifier stays nullopt, while an empty string is kept as an identifier that is
  // present.
  std::optional<std::string> callbackId;
  if (elements[0].isString()) callbackId = elements[0].asString();
  return ODLInvokedUrlCommand(AlreadyDecoded{}, std::move(arguments), std::move(callbackId),
                              elements[1].asString(), elements[2].asString());
}

std::optional<std::size_t> ODLInvokedUrlCommand::decodeByteEnvelopes(Array& arguments) {
  std::optional<std::size_t> firstInvalid;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Raw bytes also count as an envelope for isByteDataEnvelope but carry no "data" entry, so
    // they are skipped first. Past this line "data" is known to exist and the pointer below can be
    // dereferenced.
    if (arguments[i].isBytes() || !isByteDataEnvelope(arguments[i])) continue;
    const Value* data = arguments[i].get("data");
    std::optional<Bytes> bytes;
    if (data->isString()) bytes = base64Decode(data->asString());
    if (!bytes) {
      // The loop goes on after a failure, so later envelopes are still decoded: for bad, good, bad
      // it returns 0 and element 1 holds bytes.
      if (!firstInvalid) firstInvalid = i;
      continue;
    }
    // This destroys the dictionary that `data` points into, so `data` must not be used afterwards.
    arguments[i] = Value(std::move(*bytes));
  }
  return firstInvalid;
}

Value ODLInvokedUrlCommand::argumentAtIndex(std::size_t index, const Value& defaultValue,
                                            std::optional<Value::Kind> kind) const {
  if (index >= arguments_.size()) return defaultValue;
  const Value& argument = arguments_[index];
  const Value& value = argument.isNull() ? defaultValue : argument;
  // The default itself isn't checked against the kind, so a caller can get back a value of a kind
  // it didn't ask for.
  if (kind && !sameKind(value, *kind)) return defaultValue;
  return value;
}

std::optional<std::string> ODLInvokedUrlCommand::stringArgument(std::size_t index) const {
  // With a null default, an index out of range, a null and a wrong kind all arrive as null, which
  // the next test turns into nullopt.
  const Value value = argumentAtIndex(index, Value(), Value::Kind::String);
  if (!value.isString()) return std::nullopt;
  return value.asString();
}

std::optional<double> ODLInvokedUrlCommand::numberArgument(std::size_t index) const {
  // Double here means any number kind. Integers beyond 2^53 may be rounded by the conversion to
  // double.
  const Value value = argumentAtIndex(index, Value(), Value::Kind::Double);
  if (!value.isNumber()) return std::nullopt;
  return value.asDouble();
}

std::optional<bool> ODLInvokedUrlCommand::boolArgument(std::size_t index) const {
  const Value value = argumentAtIndex(index, Value(), Value::Kind::Bool);
  if (!value.isBool()) return std::nullopt;
  return value.asBool();
}

std::optional<Dictionary> ODLInvokedUrlCommand::dictionaryArgument(std::size_t index) const {
  const Value value = argumentAtIndex(index, Value(), Value::Kind::Dictionary);
  if (!value.isDictionary()) return std::nullopt;
  return value.asDictionary();
}

std::optional<Array> ODLInvokedUrlCommand::arrayArgument(std::size_t index) const {
  const Value value = argumentAtIndex(index, Value(), Value::Kind::Array);
  if (!value.isArray()) return std::nullopt;
  return value.asArray();
}

}  // namespace odl
