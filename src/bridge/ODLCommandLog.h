#pragma once
// The text of a refused command for the "FAILED pluginJSON" log line: the command array as
// compact JSON with its argument strings redacted (arguments carry passphrases, tokens and
// file contents that have no place in a log), cut to the log's value length.

#include <string>

#include "base/Value.h"

namespace odl {

// Strings of at most this many bytes are kept; longer ones are replaced by a marker.
inline constexpr std::size_t kMaxUnredactedArgumentLength = 4;

// The command array (or any message body) with every string after the callback identifier,
// service and action names replaced by "[redacted]" when it is longer than
// kMaxUnredactedArgumentLength; dictionary keys stay.
Value redactedCommandForLog(const Value& body);
// Redacted, serialised and cut; "(null)" when the body cannot be serialised.
std::string failedCommandLogText(const Value& body);

}  // namespace odl
