#pragma once
// Shared set-up of the fuzz targets: a quiet log (lines still go through the log's own
// escaping, which is part of what is fuzzed), a simulated platform over a small temporary
// application folder for parsers that read the platform (the HTTP serializers' default
// headers, the configuration parser's fatal error), and a way to split one input in parts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace odl::fuzz {

// Installs the quiet log and, once, the simulated platform. Call from every target.
void setUp();

// The input as text.
inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text cut at each NUL byte (at most `parts` pieces; the last keeps the rest).
std::vector<std::string> split(std::string_view text, std::size_t parts);

}  // namespace odl::fuzz
