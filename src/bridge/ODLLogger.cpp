#include "bridge/ODLLogger.h"

#include "base/Json.h"
#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"

namespace odl {
namespace {

// How an argument reads in a log line: strings as they are, other values as JSON text,
// a missing value as "(null)".
std::string logText(const Value& value) {
  if (value.isString()) return value.asString();
  if (value.isNull()) return "(null)";
  return toJson(value).value_or("(null)");
}

}  // namespace

ODL_REGISTER_CLASS(ODLLogger)

ODLLogger::ODLLogger() {
  registerAction("logLevel", &ODLLogger::logLevel);
}

void ODLLogger::logLevel(const ODLInvokedUrlCommand& command) {
  const Value level = command.argumentAtIndex(0);
  const std::string message = logText(command.argumentAtIndex(1));
  if (level.isString() && level.asString() == "LOG") {
    log(message);
  } else {
    log(logText(level) + ": " + message);
  }
}

}  // namespace odl
