/*
 * Turns JavaScriptCore values into the bridge's own, testing the simple kinds first and sending
 * arrays and objects through JSON text.
 */
#include "platform/gtk/JscValue.h"

#include <cmath>

#include "base/Json.h"
#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

Value numberValue(double number) {
  constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53
  // The range test also keeps the cast within long long: 3.0 becomes the integer 3, while 2.5 and
  // 1e300 stay doubles.
  if (std::isfinite(number) && std::trunc(number) == number &&
      std::fabs(number) <= kLargestExactInteger) {
    return Value(static_cast<long long>(number));
  }
  return Value(number);
}

Value valueFromJsc(JSCValue* value) {
  if (!value || jsc_value_is_null(value) || jsc_value_is_undefined(value)) return Value();
  if (jsc_value_is_boolean(value)) return Value(static_cast<bool>(jsc_value_to_boolean(value)));
  if (jsc_value_is_number(value)) return numberValue(jsc_value_to_double(value));
  if (jsc_value_is_string(value)) return Value(GCharPtr(jsc_value_to_string(value)).str());
  if (jsc_value_is_function(value)) return Value();
  // A value without JSON text, or whose text does not parse, becomes null.
  const GCharPtr json(jsc_value_to_json(value, 0));
  if (!json) return Value();
  auto parsed = parseJson(json.get());
  return parsed ? std::move(*parsed) : Value();
}

}  // namespace odl::gtk
