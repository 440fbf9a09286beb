#pragma once
// Conversion of JavaScript values (script message bodies, evaluation results) into bridge
// values: null and undefined become null, booleans stay booleans, numbers become integers
// when they are integral and exactly representable, otherwise doubles; strings, arrays and
// objects convert member by member (through their JSON form).

#include <jsc/jsc.h>

#include "base/Value.h"

namespace odl::gtk {

Value valueFromJsc(JSCValue* value);

// A number as the bridge keeps it: integral values within +-2^53 as Int, others as Double.
Value numberValue(double number);

}  // namespace odl::gtk
