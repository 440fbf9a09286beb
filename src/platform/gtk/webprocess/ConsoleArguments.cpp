// The whole text of a console call: see ConsoleArguments.h.

#include "platform/gtk/webprocess/ConsoleArguments.h"

#include <array>
#include <string_view>

#include "platform/gtk/CallbackData.h"

namespace odl::gtk {
namespace {

// Set only while a wrapped method calls the original one, whose console message WebKit
// sends at once, within the call.
std::optional<std::string>& callText() {
  static std::optional<std::string> text;
  return text;
}

std::string textOf(JSCValue* value) {
  char* text = jsc_value_to_string(value);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// One argument as the console writes it: strings as they are, objects and arrays as JSON,
// errors and functions by their own text.
std::string argumentText(JSCValue* value) {
  if (jsc_value_is_string(value) || !jsc_value_is_object(value) || jsc_value_is_function(value) ||
      jsc_value_object_is_instance_of(value, "Error")) {
    return textOf(value);
  }
  JSCContext* context = jsc_value_get_context(value);
  char* json = jsc_value_to_json(value, 0);
  jsc_context_clear_exception(context);  // a cycle: JSON cannot write it
  std::string result = json ? json : textOf(value);
  g_free(json);
  return result;
}

std::string numberText(JSCValue* value, bool integer) {
  const double number = jsc_value_to_double(value);
  if (integer && number == number) {  // not NaN
    return std::to_string(static_cast<long long>(number));
  }
  return textOf(value);
}

// The first argument's format specifiers (%s %d %i %f %o %O %c %%) take the next
// arguments; the rest follow, separated by blanks.
std::string formatted(GPtrArray* arguments) {
  std::string text;
  guint next = 0;
  auto argument = [&](guint index) { return JSC_VALUE(g_ptr_array_index(arguments, index)); };
  if (arguments->len > 0 && jsc_value_is_string(argument(0))) {
    const std::string format = textOf(argument(0));
    next = 1;
    for (std::size_t i = 0; i < format.size(); ++i) {
      const char specifier = i + 1 < format.size() && format[i] == '%' ? format[i + 1] : '\0';
      if (specifier == '%') {
        text += '%';
      } else if (std::string_view("sdifoOc").find(specifier) != std::string_view::npos &&
                 next < arguments->len) {
        JSCValue* value = argument(next++);
        if (specifier == 'd' || specifier == 'i')
          text += numberText(value, true);
        else if (specifier == 'f')
          text += numberText(value, false);
        else if (specifier != 'c')
          text += argumentText(value);  // %c styles: no text
      } else {
        text += format[i];
        continue;
      }
      ++i;
    }
  }
  for (; next < arguments->len; ++next) {
    if (!text.empty()) text += ' ';
    text += argumentText(argument(next));
  }
  return text;
}

// The page's own method, kept for the wrapper that replaces it.
class WrappedMethod {
 public:
  explicit WrappedMethod(JSCValue* original) : original_(original) {}  // takes the reference
  WrappedMethod(const WrappedMethod&) = delete;
  WrappedMethod& operator=(const WrappedMethod&) = delete;
  ~WrappedMethod() { g_object_unref(original_); }
  JSCValue* original() const { return original_; }

 private:
  JSCValue* original_;
};

void callWrapped(GPtrArray* arguments, gpointer data) {
  const auto* method = static_cast<const WrappedMethod*>(data);
  const bool plain =
      arguments->len == 1 && jsc_value_is_string(JSC_VALUE(g_ptr_array_index(arguments, 0)));
  if (!plain) callText() = formatted(arguments);
  JSCValue* result = jsc_value_function_callv(method->original(), arguments->len,
                                              reinterpret_cast<JSCValue**>(arguments->pdata));
  callText().reset();
  if (result) g_object_unref(result);
}

}  // namespace

void wrapConsoleMethods(JSCContext* pageWorld) {
  JSCValue* console = jsc_context_get_value(pageWorld, "console");
  if (!console || !jsc_value_is_object(console)) {
    if (console) g_object_unref(console);
    return;
  }
  for (const char* name : std::array{"log", "info", "warn", "error", "debug"}) {
    JSCValue* original = jsc_value_object_get_property(console, name);
    if (!original || !jsc_value_is_function(original)) {
      if (original) g_object_unref(original);
      continue;
    }
    gpointer data = makeCallbackData<WrappedMethod>(original);
    JSCValue* wrapper =
        jsc_value_new_function_variadic(pageWorld, name, G_CALLBACK(&callWrapped), data,
                                        &freeCallbackData<WrappedMethod>, G_TYPE_NONE);
    jsc_value_object_set_property(console, name, wrapper);
    g_object_unref(wrapper);
  }
  g_object_unref(console);
}

std::optional<std::string> consoleCallText() {
  return callText();
}

}  // namespace odl::gtk
