#pragma once
// Small text helpers shared by the layers above.

#include <string>
#include <string_view>
#include <vector>

namespace odl {

// The pieces of `text` between occurrences of `separator`, empty pieces included: "a..b"
// split at '.' is {"a", "", "b"}, and an empty text is one empty piece.
std::vector<std::string> splitAt(std::string_view text, char separator);

// `text` safe inside XML or HTML content and attribute values: & < > " ' as entities.
std::string escapeMarkup(std::string_view text);

}  // namespace odl
