#pragma once
// JSON in and out of the bridge value (RapidJSON), and the three conversions the bridge
// uses with their failure log lines:
//   odl_JSONString(Array)      compact text        "NSArray JSONString error: %@"
//   odl_JSONString(Dictionary) pretty-printed text "NSDictionary JSONString error: %@"
//   odl_JSONObject(text)       array/dict only     "NSString JSONObject error: %@, Malformed Data:
//   %@" odl_JSONFragment(text)     scalars accepted    "NSString JSONObject error: %@"
// The odl_ conversions return std::nullopt on failure; nothing throws. Raw bytes are written as the
// byte-data envelope {"ODLType":"ArrayBuffer","data":base64}.

#include <optional>
#include <string>
#include <string_view>

#include "base/Expected.h"
#include "base/Value.h"

namespace odl {

// The domain of the errors below; their code is 0 and their message says what and where.
inline constexpr const char* kJsonErrorDomain = "json";

// Plain conversions without logging; a failure says what is wrong and where.
[[nodiscard]] Expected<Value> parseJson(std::string_view text);
// Like parseJson, for text written by JavaScript's JSON.stringify, which writes a lone UTF-16
// surrogate of a string as an escape ("\ud800"): each one becomes its ill-formed three-byte
// sequence in the value's string, so that whoever reads the value can refuse the text
// instead of never seeing it.
[[nodiscard]] Expected<Value> parseJsonKeepingLoneSurrogates(std::string_view text);
[[nodiscard]] Expected<std::string> toJson(const Value& value, bool pretty = false);
// Appends the JSON text of `value` to `out`; on failure `out` is left as it was.
[[nodiscard]] Expected<void> appendJson(std::string& out, const Value& value, bool pretty = false);

std::optional<std::string> odl_JSONString(const Array& array);
std::optional<std::string> odl_JSONString(const Dictionary& dictionary);
std::optional<Value> odl_JSONObject(std::string_view text);
std::optional<Value> odl_JSONFragment(std::string_view text);

// Encodes text as a JavaScript string literal with double quotes (safe to splice into a
// statement: quotes, backslashes, line breaks, U+2028/2029 and "</" are escaped).
std::string javaScriptStringLiteral(std::string_view text);

}  // namespace odl
